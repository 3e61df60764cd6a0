// TokenDevice: one open token and its command frames.
//
// A token command is the CDB FE 00 MODE INS P1 P2 [data]. Direct mode (0x81) carries up to ten
// data bytes in the CDB; data-phase mode (0x82) sends the data as a data-out phase and collects
// the answer with the response fetch 81 0A; staged mode (0x83) first preloads the data
// (82 06 02 00) and then sends the bare command. Every data-in answer is data followed by a
// status word; a command expecting e data bytes asks for e + 4 (prefix, data, status word).
//
// The object is owned by the one operation that uses it: the creator sets the token index and
// calls OpenToken; destroying the object closes the device. Every command answers a non-negative
// count or a negative code: -255 when the device is not open (nothing is sent), -252 for a
// failed or refused request, -253 for a command the device completed with an error status
// (CHECK CONDITION ...), -254 for an answer too short to hold a status word, -311 for an unknown
// mode, or the code of the token's status word.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "device/channel/channel_codes.h"
#include "device/channel/disk_transport.h"
#include "device/pin_digest.h"
#include "platform/common/bytes.h"
#include "platform/common/secret.h"
#include "platform/disk/disk_set.h"
#include "platform/disk/identity_tags.h"

namespace vq::device {

class TokenDevice {
 public:
  // Told of every request that reached the device: its CDB, direction, outcome (result, SCSI
  // status and sense) and (for data in) the answer's payload.
  using CommandObserver = std::function<void(ByteSpan cdb, disk::DataDirection direction,
                                             const SendOutcome& outcome, ByteSpan payload)>;

  TokenDevice(disk::DiskSet& disks, disk::IdentityTags tags);
  TokenDevice(const TokenDevice&) = delete;
  TokenDevice& operator=(const TokenDevice&) = delete;

  void set_token_index(int index) { tokenIndex_ = index; }
  int token_index() const { return tokenIndex_; }
  void set_observer(CommandObserver observer) { observer_ = std::move(observer); }

  // Opens the disk at the token index and reads info, status and serial, in that order. Before
  // any token command, the opened device must answer INQUIRY with the token's identity: the
  // disk list may have changed since discovery, and a format must never reach another disk.
  // False when the open or that test fails; the device is then left closed. Failures of the
  // three reads leave their values as described below and still give true.
  bool OpenToken();
  bool is_open() const { return handle_ != nullptr; }

  // Direct form when (first info byte & 0x3F) == 3, staged form otherwise.
  CommandForm form() const;
  std::span<const std::uint8_t, 4> info() const { return info_; }  // zeros unless read
  std::uint8_t state() const { return state_; }                    // 0 when the status read failed
  std::string_view serial() const;  // up to 20 characters; empty unless read

  // The frames. `response` receives the payload (data and status word); `expected` is e.
  int TransmitFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                    ByteSpan data, std::span<std::uint8_t> response, std::uint16_t expected);
  int SendDirectFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                      ByteSpan data, std::span<std::uint8_t> response, std::uint16_t expected);
  int SendDataPhaseFrame(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteSpan data,
                         std::span<std::uint8_t> response, std::uint16_t expected);
  // A command without data that returns data: the data length (at most output.size() bytes are
  // copied and counted; the trailing status word is not examined), the status word's code for
  // a bare status word, or -254 for an answer too short to hold one.
  int QueryFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                 std::span<std::uint8_t> output, std::uint16_t expected);
  // A command that returns no data: the code of the answer's last two bytes, or -254 for an
  // answer too short to hold a status word.
  int ExecuteFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                   ByteSpan data);

  // The commands.
  int ReadTokenInfo(std::span<std::uint8_t, 4> out);
  int ReadTokenSerial(std::span<std::uint8_t, 21> out);
  int ReadTokenStatus();
  int PreloadData(ByteSpan data);
  // The block 00 00 04 08 08 00 00 00 with its first data.size() bytes replaced (at most 8).
  int SetParameterBlock(std::uint8_t p2, ByteSpan data);
  int SendPinDigest(std::uint8_t ins, std::uint8_t p1, const PinDigest& digest);
  int SendPinDigest(std::uint8_t ins, std::uint8_t p1, const SecretString& pinText);
  int SendByteCommand(std::uint8_t value);

 private:
  int In(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length);
  int Out(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length);

  disk::DiskSet& disks_;
  disk::IdentityTags tags_;
  CommandObserver observer_;
  DiskHandle handle_;
  int tokenIndex_ = -1;
  std::uint8_t state_ = 0;
  std::array<std::uint8_t, 21> serial_{};
  std::array<std::uint8_t, 4> info_{};
};

}  // namespace vq::device
