// The outcomes and fixed sizes of the token device channel.
//
// A channel command that yields a count answers a ChannelCount: the count, or the ChannelStatus
// that says why there is none; a command without a count answers its ChannelStatus alone. The
// enumerators carry the numbers that progress lines and messages print. Besides those named
// here, a status may hold the code of a token status word (-242 ... -404, MapStatusWord's table
// in device/status_words.h). None of them leaves the channel: the interface member sees only the
// FormatOutcome of a format (device/channel/format_outcome.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/common/result.h"

namespace vq::device {

enum class [[nodiscard]] ChannelStatus : int{
    Ok = 0,
    NoDevice = -255,  // no open device: nothing was sent
    // The pass-through request failed, or was refused before any I/O because it does not fit its
    // buffers (a CDB over 16 bytes, direct-mode data over 10 bytes, data-phase data over 1024
    // bytes, a parameter block over 8 bytes) or because the answer's length prefix overruns the
    // bytes asked.
    RequestFailed = -252,
    // The device completed the command with a SCSI status other than GOOD (CHECK CONDITION and
    // its sense, BUSY, ...): the command failed, whatever bytes came back.
    DeviceErrorStatus = -253,
    // The answer holds fewer bytes than it must: no whole length prefix, a prefix that counts
    // bytes the device did not deliver, or too few bytes for the status word the command answers
    // with.
    ShortAnswer = -254,
    ModeRejected = -311,        // a mode byte other than 0x81, 0x82, 0x83
    UnlistedStatusWord = -308,  // a status word the table does not list
};

// A byte count (delivered, transferred or copied), or why there is none.
using ChannelCount = Result<std::size_t, ChannelStatus>;

inline constexpr std::uint32_t kInquiryTimeoutSeconds = 60;
inline constexpr std::uint32_t kCommandTimeoutSeconds = 600;

inline constexpr std::size_t kInquiryLength = 36;
inline constexpr std::size_t kDeviceBufferSize = 1024;  // staging and response buffers
inline constexpr std::size_t kFrameHeaderLength = 6;    // FE 00 MODE INS P1 P2
inline constexpr std::size_t kMaxDirectData = 10;  // what a 16-byte CDB leaves after the header
inline constexpr std::size_t kParameterBlockLength = 8;
inline constexpr std::size_t kTokenListCapacity = 128;

// How a token takes its parameter block and its closing byte command: chosen by its first info
// byte ((byte & 0x3F) == 3: direct, anything else: staged).
enum class CommandForm { Direct, Staged };
inline constexpr int kDirectFormCommands = 13;  // token commands of a format, open included
inline constexpr int kStagedFormCommands = 17;

inline constexpr std::uint8_t kDirectMode = 0x81;
inline constexpr std::uint8_t kDataPhaseMode = 0x82;
inline constexpr std::uint8_t kStagedMode = 0x83;

}  // namespace vq::device
