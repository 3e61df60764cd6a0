// TokenDevice: one open token and its command frames.
//
// A token command is the CDB FE 00 MODE INS P1 P2 [data]. Direct mode (0x81) carries up to ten
// data bytes in the CDB; data-phase mode (0x82) sends the data as a data-out phase and collects
// the answer with the response fetch 81 0A; staged mode (0x83) first preloads the data
// (82 06 02 00) and then sends the bare command. Every data-in answer is data followed by a
// status word; a command expecting e data bytes asks for e + 4 (prefix, data, status word).
//
// The object is owned by the one operation that uses it: the creator sets the token index and
// calls OpenToken; destroying the object closes the device. A command that yields a count answers
// a ChannelCount, any other its ChannelStatus: NoDevice when the device is not open (nothing is
// sent), RequestFailed for a failed or refused request, DeviceErrorStatus for a command the
// device completed with an error status (CHECK CONDITION ...), ShortAnswer for an answer too
// short to hold a status word, ModeRejected for an unknown mode, or the status of the token's
// status word (Ok for 90 00).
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
#include "platform/common/result.h"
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

  // The frames. `response` receives the payload (data and status word), whose length they
  // count; `expected` is e.
  ChannelCount TransmitFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             ByteSpan data, std::span<std::uint8_t> response,
                             std::uint16_t expected);
  ChannelCount SendDirectFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1,
                               std::uint8_t p2, ByteSpan data, std::span<std::uint8_t> response,
                               std::uint16_t expected);
  ChannelCount SendDataPhaseFrame(std::uint8_t ins, std::uint8_t p1, std::uint8_t p2, ByteSpan data,
                                  std::span<std::uint8_t> response, std::uint16_t expected);
  // A command without data that returns data: the data length (at most output.size() bytes are
  // copied and counted; the trailing status word is not examined). A bare status word counts
  // no data when it is 90 00 and answers its status otherwise; an answer too short to hold one
  // is ShortAnswer.
  ChannelCount QueryFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                          std::span<std::uint8_t> output, std::uint16_t expected);
  // A command that returns no data: the status of the answer's last two bytes, or ShortAnswer
  // for an answer too short to hold a status word.
  ChannelStatus ExecuteFrame(std::uint8_t mode, std::uint8_t ins, std::uint8_t p1, std::uint8_t p2,
                             ByteSpan data);

  // The commands. The record reads answer Ok whenever the device answered at all; the record
  // is left as it was when the answer holds none.
  ChannelStatus ReadTokenInfo(std::span<std::uint8_t, 4> out);
  ChannelStatus ReadTokenSerial(std::span<std::uint8_t, 21> out);
  // The token's 32-bit status value (little-endian; zero bytes where the token sent fewer).
  Result<std::uint32_t, ChannelStatus> ReadTokenStatus();
  ChannelStatus PreloadData(ByteSpan data);
  // The block 00 00 04 08 08 00 00 00 with its first data.size() bytes replaced (at most 8).
  ChannelStatus SetParameterBlock(std::uint8_t p2, ByteSpan data);
  ChannelStatus SendPinDigest(std::uint8_t ins, std::uint8_t p1, const PinDigest& digest);
  ChannelStatus SendPinDigest(std::uint8_t ins, std::uint8_t p1, const SecretString& pinText);
  ChannelStatus SendByteCommand(std::uint8_t value);

 private:
  ChannelCount In(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length);
  ChannelCount Out(ByteSpan cdb, std::span<std::uint8_t> buffer, std::uint16_t length);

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
