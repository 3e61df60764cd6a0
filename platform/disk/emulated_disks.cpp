#include "platform/disk/emulated_disks.h"

#include <algorithm>
#include <charconv>
#include <fstream>

#include "platform/disk/hex_text.h"
#include "platform/disk/identity_tags.h"

namespace vq::disk {
namespace {

constexpr std::string_view kPathPrefix = "emulated:";
constexpr std::uint8_t kInquiry = 0x12;
constexpr std::uint8_t kTokenCommand = 0xFE;

void CopyPadded(std::string_view text, std::span<std::uint8_t> field) {
  std::fill(field.begin(), field.end(), ' ');
  std::copy_n(text.begin(), std::min(text.size(), field.size()), field.begin());
}

class EmulatedDevice final : public OpenDisk {
 public:
  explicit EmulatedDevice(const EmulatedDeviceConfig& config)
      : config_(config), firmware_(config.firmware) {}

  std::optional<std::size_t> PassThrough(const PassThroughRequest& r) override {
    if (r.cdb.empty() || r.cdb.size() > kMaxCdbLength) return std::nullopt;
    const bool out = r.direction == DataDirection::Out;
    Log(r.cdb, out ? ByteSpan(r.data) : ByteSpan{});

    if (r.cdb[0] == kInquiry) return out ? 0 : Inquiry(r);
    if (r.cdb[0] != kTokenCommand || config_.kind != EmulatedDeviceConfig::Kind::Token) {
      // A plain disk completes an unknown command with CHECK CONDITION and no data.
      return 0;
    }
    if (config_.failRequests) return std::nullopt;
    std::optional<Bytes> answer = firmware_.Command(r.cdb, out ? ByteSpan(r.data) : ByteSpan{});
    if (out) return r.data.size();
    if (!answer) return 0;
    return Respond(*answer, r.data);
  }

 private:
  std::size_t Inquiry(const PassThroughRequest& r) {
    if (r.cdb.size() < 6 || (r.cdb[1] & 0x01) != 0) return 0;  // vital product data: not kept
    const std::size_t allocation = (std::size_t{r.cdb[3]} << 8) | r.cdb[4];
    const auto data = EmulatedInquiryData(config_);
    const std::size_t n = std::min({allocation, r.data.size(), data.size()});
    std::copy_n(data.begin(), n, r.data.begin());
    return n;
  }

  // The length prefix and as much of the answer as the host asked for: the firmware reads the
  // expected transfer length from the transport and never sends more.
  static std::size_t Respond(const Bytes& answer, std::span<std::uint8_t> buffer) {
    if (buffer.size() < 2) return 0;
    const std::size_t n = std::min(answer.size(), buffer.size() - 2);
    buffer[0] = static_cast<std::uint8_t>(n);
    buffer[1] = static_cast<std::uint8_t>(n >> 8);
    std::copy_n(answer.begin(), n, buffer.begin() + 2);
    return n + 2;
  }

  void Log(ByteSpan cdb, ByteSpan dataOut) const {
    if (config_.log.empty()) return;
    std::ofstream f(config_.log, std::ios::app);
    f << LowerHex(cdb) << '\n';
    if (!dataOut.empty()) f << "out " << LowerHex(dataOut) << '\n';
  }

  const EmulatedDeviceConfig config_;
  TokenFirmware firmware_;
};

EmulatedDeviceConfig::Kind KindFromName(std::string_view name) {
  if (name == "disk") return EmulatedDeviceConfig::Kind::Disk;
  if (name == "token") return EmulatedDeviceConfig::Kind::Token;
  return EmulatedDeviceConfig::Kind::Unopenable;
}

}  // namespace

std::array<std::uint8_t, 36> EmulatedInquiryData(const EmulatedDeviceConfig& device) {
  std::array<std::uint8_t, 36> d{};
  const bool token = device.kind == EmulatedDeviceConfig::Kind::Token;
  d[0] = 0x00;              // direct-access block device
  d[1] = token ? 0x80 : 0;  // a token is a removable medium
  d[2] = 0x06;              // SPC-4
  d[3] = 0x02;              // response data format
  d[4] = static_cast<std::uint8_t>(d.size() - 5);
  CopyPadded(device.vendor, std::span(d).subspan(8, 8));
  CopyPadded(device.product, std::span(d).subspan(16, 16));
  CopyPadded(device.revision, std::span(d).subspan(32, 4));
  return d;
}

EmulatedDisks::EmulatedDisks(std::vector<EmulatedDeviceConfig> devices)
    : devices_(std::move(devices)) {}

std::unique_ptr<EmulatedDisks> EmulatedDisks::FromSettings(const settings::Settings& s) {
  const IdentityTags tags = IdentityTagsFrom(s);
  std::vector<EmulatedDeviceConfig> devices;
  int index = 0;
  for (const settings::Settings& t : s.Tables("device.emulated")) {
    EmulatedDeviceConfig d;
    d.kind = KindFromName(t.String("kind").value_or("disk"));
    const bool token = d.kind == EmulatedDeviceConfig::Kind::Token;
    d.vendor = t.String("vendor").value_or(token ? "USB " + tags.vendor : "ATA");
    d.product =
        t.String("product").value_or(token ? "USB Token   " + tags.product : "Emulated disk");
    d.revision = t.String("revision").value_or(token ? "3.20" : "1.00");
    if (auto info = t.Integers("info")) {
      d.firmware.info = {};
      for (std::size_t i = 0; i < std::min<std::size_t>(info->size(), 4); ++i)
        d.firmware.info[i] = static_cast<std::uint8_t>((*info)[i] & 0xFF);
    }
    d.firmware.serial = t.String("serial").value_or("EMULATED-TOKEN-" + std::to_string(index));
    d.firmware.failCommands = t.Boolean("fail_commands").value_or(false);
    d.firmware.errorStatusWord =
        static_cast<std::uint16_t>(t.Integer("error_status").value_or(0x6F00) & 0xFFFF);
    d.failRequests = t.Boolean("fail_requests").value_or(false);
    if (auto log = t.String("log")) d.log = *log;
    devices.push_back(std::move(d));
    ++index;
  }
  return std::make_unique<EmulatedDisks>(std::move(devices));
}

int EmulatedDisks::Count() {
  return static_cast<int>(devices_.size());
}

std::optional<std::string> EmulatedDisks::DevicePath(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return std::nullopt;
  return std::string(kPathPrefix) + std::to_string(index);
}

std::unique_ptr<OpenDisk> EmulatedDisks::Open(const std::string& devicePath) {
  if (!devicePath.starts_with(kPathPrefix)) return nullptr;
  const std::string_view number = std::string_view(devicePath).substr(kPathPrefix.size());
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
  if (ec != std::errc() || end != number.data() + number.size() || index >= devices_.size())
    return nullptr;
  const EmulatedDeviceConfig& d = devices_[index];
  if (d.kind == EmulatedDeviceConfig::Kind::Unopenable) return nullptr;
  return std::make_unique<EmulatedDevice>(d);
}

}  // namespace vq::disk
