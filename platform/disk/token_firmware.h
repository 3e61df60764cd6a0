// TokenFirmware: what the emulated token does with its 0xFE commands.
//
// A CDB FE 00 MODE INS P1 P2 [data] carries one command. Direct mode (0x81) takes its data from
// the CDB and answers in the same command's data-in phase. Data-phase mode (0x82) takes its data
// from the data-out phase and keeps its answer for the response fetch (81 0A). Staged mode (0x83)
// takes the data a preload (82 06 02) left behind. Every answer is data followed by a status word
// SW1 SW2; 90 00 is success.
//
// The token is of the direct form when its first info byte ANDed with 0x3F is 3: it sets its
// parameter block with 81 14 and takes its closing byte with 81 2E. A token of the staged form
// takes them as 83 58 and 83 68 instead, and each form refuses the other's instructions (6D 00),
// as firmware that does not know an instruction does.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/common/bytes.h"

namespace vq::disk {

struct TokenFirmwareConfig {
  std::array<std::uint8_t, 4> info{0x43, 0, 0, 0};
  std::string serial;  // up to 20 bytes; the rest of the field is zeros
  std::uint32_t status = 1;
  // Answer every command with `errorStatusWord` instead of doing it.
  bool failCommands = false;
  std::uint16_t errorStatusWord = 0x6F00;
  // The CDB length its transport delivers when that is fixed rather than the host's. The
  // kernel's SCSI target sizes a vendor CDB (0xE0-0xFF) as 10 bytes, whatever the host sent:
  // a 14-byte direct-mode parameter block arrives with its first four bytes only, and a 7-byte
  // closing command padded with zeros. Behind such a transport the token takes a parameter
  // block as far as it came and the closing value from the first data byte.
  std::size_t deliveredCdbLength = 16;
};

class TokenFirmware {
 public:
  explicit TokenFirmware(TokenFirmwareConfig config);

  bool directForm() const { return (config_.info[0] & 0x3F) == 3; }

  // One 0xFE command: `cdb` is the whole CDB, `dataOut` the data of its data-out phase (empty
  // for a data-in command). The answer for the data-in phase, or nothing when the command keeps
  // its answer for the response fetch.
  std::optional<Bytes> Command(ByteSpan cdb, ByteSpan dataOut);

  // What the token has been told, for tests of the emulator itself.
  const std::optional<Bytes>& parameterBlock() const { return parameterBlock_; }
  const std::optional<Bytes>& firstPinDigest() const { return firstPin_; }
  const std::optional<Bytes>& secondPinDigest() const { return secondPin_; }
  std::optional<std::uint8_t> closingValue() const { return closingValue_; }

 private:
  Bytes Direct(std::uint8_t ins, std::uint8_t p1, ByteSpan data, bool cut);
  Bytes DataPhase(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteSpan data);
  Bytes Staged(std::uint8_t ins);
  Bytes PinDigest(std::optional<Bytes>& slot, std::uint8_t p1, ByteSpan data);

  TokenFirmwareConfig config_;
  Bytes staged_;                  // left by the last preload, taken by the next staged command
  std::optional<Bytes> pending_;  // the answer of the last data-phase command
  std::optional<Bytes> parameterBlock_, firstPin_, secondPin_;
  std::optional<std::uint8_t> closingValue_;
};

}  // namespace vq::disk
