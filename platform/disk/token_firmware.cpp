/*
 * Emulates a token's command set in memory; an answer ends in a two-byte status word, high byte
 * first. Command routes on the mode byte: direct commands answer at once, data-phase commands
 * return nothing and leave their answer in pending_ for a later direct 0x0A to fetch, and staged
 * commands use up the bytes an earlier data-phase 0x06 put in staged_. directForm() decides
 * whether the parameter block and closing value are taken as direct or as staged commands.
 */
#include "platform/disk/token_firmware.h"

#include <algorithm>
#include <utility>

#include "platform/common/byte_cursor.h"

namespace vq::disk {
namespace {

constexpr std::uint8_t kDirect = 0x81, kDataPhase = 0x82, kStaged = 0x83;
constexpr std::size_t kStagingSize = 1024;

Bytes Status(std::uint16_t sw) {
  return {static_cast<std::uint8_t>(sw >> 8), static_cast<std::uint8_t>(sw)};
}
Bytes Ok() {
  return Status(0x9000);
}
Bytes WithStatus(Bytes data, std::uint16_t sw = 0x9000) {
  Bytes s = Status(sw);
  data.insert(data.end(), s.begin(), s.end());
  return data;
}

constexpr std::uint16_t kWrongLength = 0x6700;
constexpr std::uint16_t kIncorrectData = 0x6A80;
constexpr std::uint16_t kWrongParameters = 0x6A86;
constexpr std::uint16_t kNothingToFetch = 0x6A88;
constexpr std::uint16_t kUnknownInstruction = 0x6D00;
constexpr std::uint16_t kUnknownMode = 0x6E00;

}  // namespace

TokenFirmware::TokenFirmware(TokenFirmwareConfig config) : config_(std::move(config)) {}

std::optional<Bytes> TokenFirmware::Command(ByteSpan cdb, ByteSpan dataOut) {
  if (cdb.size() < 6 || cdb[0] != 0xFE) return Status(kUnknownInstruction);
  const std::uint8_t mode = cdb[2], ins = cdb[3], p1 = cdb[4], p2 = cdb[5];
  const bool fetch = mode == kDirect && ins == 0x0A;

  // With failures configured, well-formed commands stop here, so PIN digests, staged bytes and
  // parameters stay unchanged. A data-phase command still reports its error through the pending
  // answer, and a fetch discards what was pending.
  if (config_.failCommands) {
    if (mode == kDataPhase) {
      pending_ = Status(config_.errorStatusWord);
      return std::nullopt;
    }
    if (fetch) pending_.reset();
    return Status(config_.errorStatusWord);
  }
  if (fetch) {
    // The exchange empties pending_, so an answer can be fetched once; a second fetch gets 0x6A88.
    std::optional<Bytes> answer = std::exchange(pending_, std::nullopt);
    return answer ? *answer : Status(kNothingToFetch);
  }
  switch (mode) {
    case kDirect:
      // The last argument says the CDB arrived at exactly the configured delivered length, below
      // 16, so its tail may be missing. With 12 bytes delivered, 12 - 6 = 6 data bytes remain,
      // which 0x14 then accepts in place of 8.
      return Direct(ins, p1, cdb.subspan(6),
                    config_.deliveredCdbLength < 16 && cdb.size() == config_.deliveredCdbLength);
    case kDataPhase:
      // An answer not fetched by now is replaced.
      pending_ = DataPhase(ins, p1, p2, dataOut);
      return std::nullopt;
    case kStaged:
      return Staged(ins);
    default:
      return Status(kUnknownMode);
  }
}

Bytes TokenFirmware::Direct(std::uint8_t ins, std::uint8_t p1, ByteSpan data, bool cut) {
  switch (ins) {
    case 0x2C:
      return WithStatus(Bytes(config_.info.begin(), config_.info.end()));
    case 0x72: {
      ByteWriter w;
      w.U32LE(config_.status);
      return WithStatus(w.Finish());
    }
    case 0x48: {
      if (p1 != 1) return Status(kWrongParameters);
      // A shorter serial is padded with zeros to 20 bytes, a longer one is cut.
      Bytes serial(20, 0);
      std::copy_n(config_.serial.begin(), std::min<std::size_t>(config_.serial.size(), 20),
                  serial.begin());
      return WithStatus(std::move(serial));
    }
    case 0x14:
      if (!directForm()) return Status(kUnknownInstruction);
      if (data.size() != 8 && !(cut && data.size() < 8)) return Status(kWrongLength);
      parameterBlock_ = Bytes(data.begin(), data.end());
      return Ok();
    case 0x2E:
      if (!directForm()) return Status(kUnknownInstruction);
      // With cut set any non-empty length passes, and the first byte is the value.
      if (data.size() != 1 && !(cut && !data.empty())) return Status(kWrongLength);
      closingValue_ = data[0];
      return Ok();
    default:
      return Status(kUnknownInstruction);
  }
}

Bytes TokenFirmware::DataPhase(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteSpan data) {
  switch (ins) {
    case 0x06:
      if (p1 != 2 || p2 != 0) return Status(kWrongParameters);
      if (data.size() > kStagingSize) return Status(kWrongLength);
      // Replaces earlier staged bytes instead of appending to them.
      staged_.assign(data.begin(), data.end());
      return Ok();
    case 0x14:
      return PinDigest(firstPin_, p1, data);
    case 0x18:
      return PinDigest(secondPin_, p1, data);
    default:
      return Status(kUnknownInstruction);
  }
}

// P1 1 sets a PIN digest, P1 0 repeats it as a confirmation, which must match.
Bytes TokenFirmware::PinDigest(std::optional<Bytes>& slot, std::uint8_t p1, ByteSpan data) {
  if (data.size() != 16) return Status(kWrongLength);
  if (p1 == 1) {
    slot = Bytes(data.begin(), data.end());
    return Ok();
  }
  if (p1 != 0) return Status(kWrongParameters);
  // A confirmation without a digest set before it fails like a mismatch; either way the slot keeps
  // its content.
  if (!slot || !std::equal(slot->begin(), slot->end(), data.begin(), data.end()))
    return Status(kIncorrectData);
  return Ok();
}

Bytes TokenFirmware::Staged(std::uint8_t ins) {
  // Taken out before the switch, so the bytes are used up even when the instruction is unknown or
  // their length is wrong; a retry has to stage them again.
  const Bytes data = std::exchange(staged_, Bytes{});
  switch (ins) {
    case 0x58:
      if (directForm()) return Status(kUnknownInstruction);
      if (data.size() != 8) return Status(kWrongLength);
      parameterBlock_ = data;
      return Ok();
    case 0x68:
      if (directForm()) return Status(kUnknownInstruction);
      // Two bytes are required here against one in the direct form; the first is the value in
      // both.
      if (data.size() != 2) return Status(kWrongLength);
      closingValue_ = data[0];
      return Ok();
    default:
      return Status(kUnknownInstruction);
  }
}

}  // namespace vq::disk
