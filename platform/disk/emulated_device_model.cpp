/*
 * Answers SCSI requests in memory, as the disk or token described by a settings table. Command
 * logs a CDB, answers INQUIRY itself, refuses other operation codes with sense data, and passes
 * token commands to the firmware model, whose answer goes back behind a two-byte length. The count
 * of token commands lasts across calls, so a device can be set to stop partway through a
 * conversation.
 */
#include "platform/disk/emulated_device_model.h"

#include <algorithm>
#include <fstream>

#include "platform/disk/hex_text.h"

namespace vq::disk {
namespace {

constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kTokenCommand = 0xFE;
// What a plain disk says to a command it does not know, and to INQUIRY of vital product data,
// which no emulated device keeps: ILLEGAL REQUEST, invalid operation code / invalid field in CDB.
constexpr SenseCode kInvalidOperation{0x05, 0x20, 0x00};
constexpr SenseCode kInvalidField{0x05, 0x24, 0x00};

// INQUIRY text fields have a fixed width: short text is filled up with spaces, long text is cut,
// and no terminator is written.
void CopyPadded(std::string_view text, std::span<std::uint8_t> field) {
  std::fill(field.begin(), field.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

// An unknown name gives Unopenable, not a disk; the "disk" default for a missing kind is the
// caller's.
EmulatedDeviceConfig::Kind KindFromName(std::string_view name) {
  if (name == "disk") return EmulatedDeviceConfig::Kind::Disk;
  if (name == "token") return EmulatedDeviceConfig::Kind::Token;
  return EmulatedDeviceConfig::Kind::Unopenable;
}

Completion Done(std::size_t transferred) {
  Completion c;
  c.transferred = transferred;
  return c;
}

Completion CheckCondition(const SenseCode& sense) {
  Completion c;
  c.scsiStatus = kScsiCheckCondition;
  c.sense = sense;
  return c;
}

// The length prefix and as much of the answer as the host asked for: the firmware reads the
// expected transfer length from the transport and never sends more.
std::size_t Respond(const Bytes& answer, std::span<std::uint8_t> buffer) {
  if (buffer.size() < 2) return 0;
  // The prefix, low byte first, counts the bytes copied, not the full answer: 300 bytes into a
  // 258-byte buffer give n = 256, prefix 00 01, and 258 returned.
  const std::size_t n = std::min(answer.size(), buffer.size() - 2);
  buffer[0] = static_cast<std::uint8_t>(n);
  buffer[1] = static_cast<std::uint8_t>(n >> 8);
  std::copy_n(answer.begin(), n, buffer.begin() + 2);
  return n + 2;
}

}  // namespace

EmulatedDeviceConfig EmulatedDeviceConfigFrom(const settings::Settings& t, const IdentityTags& tags,
                                              int index) {
  EmulatedDeviceConfig d;
  d.kind = KindFromName(t.String("kind").value_or("disk"));
  const bool token = d.kind == EmulatedDeviceConfig::Kind::Token;
  d.vendor = t.String("vendor").value_or(token ? "USB " + tags.vendor : "ATA");
  d.product = t.String("product").value_or(token ? "USB Token   " + tags.product : "Emulated disk");
  d.revision = t.String("revision").value_or(token ? "3.20" : "1.00");
  if (auto info = t.Integers("info")) {
    // A given list replaces the defaults whole: a short one leaves the remaining bytes cleared,
    // and entries past the fourth are dropped.
    d.firmware.info = {};
    for (std::size_t i = 0; i < std::min<std::size_t>(info->size(), 4); ++i)
      d.firmware.info[i] = static_cast<std::uint8_t>((*info)[i] & 0xFF);
  }
  d.firmware.serial = t.String("serial").value_or("EMULATED-TOKEN-" + std::to_string(index));
  d.firmware.failCommands = t.Boolean("fail_commands").value_or(false);
  d.firmware.errorStatusWord =
      static_cast<std::uint16_t>(t.Integer("error_status").value_or(0x6F00) & 0xFFFF);
  d.failRequests = t.Boolean("fail_requests").value_or(false);
  // A negative count is ignored as if not given; 0 stops the token at its first command.
  if (auto after = t.Integer("check_condition_after"); after && *after >= 0)
    d.checkConditionAfter = static_cast<unsigned>(std::min<std::int64_t>(*after, 1 << 30));
  if (auto log = t.String("log")) d.log = *log;
  return d;
}

std::array<std::uint8_t, 36> EmulatedInquiryData(const EmulatedDeviceConfig& device) {
  std::array<std::uint8_t, 36> d{};
  const bool token = device.kind == EmulatedDeviceConfig::Kind::Token;
  d[0] = 0x00;              // direct-access block device
  d[1] = token ? 0x80 : 0;  // a token is a removable medium
  d[2] = 0x06;              // SPC-4
  d[3] = 0x02;              // response data format
  // The additional length counts the bytes after this one: 36 - 5 = 31.
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  CopyPadded(device.vendor, std::span(d).subspan(8, 8));
  CopyPadded(device.product, std::span(d).subspan(16, 16));
  CopyPadded(device.revision, std::span(d).subspan(32, 4));
  return d;
}

EmulatedDeviceModel::EmulatedDeviceModel(const EmulatedDeviceConfig& config)
    : config_(config), firmware_(config.firmware) {}

RequestResult EmulatedDeviceModel::Command(ByteSpan cdb, DataDirection direction,
                                           std::span<std::uint8_t> data) {
  if (cdb.empty() || cdb.size() > kMaxCdbLength) return RequestStatus::Failed;
  const bool out = direction == DataDirection::Out;
  // Logged before the checks below, so that requests set to fail still show up.
  Log(cdb, out ? ByteSpan(data) : ByteSpan{});

  if (cdb[0] == kInquiry) return out ? Done(0) : Inquiry(cdb, data);
  if (cdb[0] != kTokenCommand || config_.kind != EmulatedDeviceConfig::Kind::Token) {
    LogSense(kInvalidOperation);
    return CheckCondition(kInvalidOperation);
  }
  // INQUIRY has returned by now, so a token set to fail or stop can still be identified.
  if (config_.failRequests) return RequestStatus::Failed;
  // With a limit of 2, two commands reach the firmware and each later one gets the sense; refused
  // commands are not counted.
  if (config_.checkConditionAfter && tokenCommands_ >= *config_.checkConditionAfter) {
    LogSense(kStoppedTokenSense);
    return CheckCondition(kStoppedTokenSense);
  }
  ++tokenCommands_;
  std::optional<Bytes> answer = firmware_.Command(cdb, out ? ByteSpan(data) : ByteSpan{});
  // An Out request reports all its data as taken and drops any firmware answer; an In request
  // without an answer completes as GOOD with no bytes.
  if (out) return Done(data.size());
  if (!answer) return Done(0);
  return Done(Respond(*answer, data));
}

Completion EmulatedDeviceModel::Inquiry(ByteSpan cdb, std::span<std::uint8_t> data) const {
  // The length check covers the reads of bytes 3 and 4 below; bit 0 of byte 1 asks for vital
  // product data.
  if (cdb.size() < 6 || (cdb[1] & 0x01) != 0) {
    LogSense(kInvalidField);
    return CheckCondition(kInvalidField);
  }
  // The allocation length is high byte first: 00 24 is 36, the whole data. A smaller one shortens
  // the reply without an error.
  const std::size_t allocation = (std::size_t{cdb[3]} << 8) | cdb[4];
  const auto inquiry = EmulatedInquiryData(config_);
  const std::size_t n = std::min({allocation, data.size(), inquiry.size()});
  std::copy_n(inquiry.begin(), n, data.begin());
  return Done(n);
}

void EmulatedDeviceModel::Log(ByteSpan cdb, ByteSpan dataOut) const {
  // An empty path turns logging off. Otherwise the file is opened to append and closed on each
  // call, so entries keep their order and earlier runs stay in it.
  if (config_.log.empty()) return;
  std::ofstream f(config_.log, std::ios::app);
  f << LowerHex(cdb) << '\n';
  if (!dataOut.empty()) f << "out " << LowerHex(dataOut) << '\n';
}

void EmulatedDeviceModel::LogSense(const SenseCode& sense) const {
  if (config_.log.empty()) return;
  std::ofstream f(config_.log, std::ios::app);
  const std::uint8_t bytes[] = {sense.key, sense.asc, sense.ascq};
  f << "sense " << LowerHex(bytes) << '\n';
}

}  // namespace vq::disk
