// Result codes and fixed sizes of the token device channel.
//
// Channel operations return a non-negative count or one of these negative codes; the status-word
// codes (-242 ... -404) come from MapStatusWord. None of them leaves the channel: the interface
// member sees only the outcome of FormatToken (0, -21, -22).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vq::device {

inline constexpr int kNoDevice = -255;  // no open device: nothing was sent
// The pass-through request failed, or was refused before any I/O because it does not fit its
// buffers (a CDB over 16 bytes, direct-mode data over 10 bytes, data-phase data over 1024 bytes,
// a parameter block over 8 bytes) or because the answer's length prefix overruns the bytes asked.
inline constexpr int kRequestFailed = -252;
// The device completed the command with a SCSI status other than GOOD (CHECK CONDITION and its
// sense, BUSY, ...): the command failed, whatever bytes came back.
inline constexpr int kDeviceErrorStatus = -253;
// The answer holds fewer bytes than it must: no whole length prefix, a prefix that counts bytes
// the device did not deliver, or too few bytes for the status word the command answers with.
inline constexpr int kShortAnswer = -254;
inline constexpr int kModeRejected = -311;        // a mode byte other than 0x81, 0x82, 0x83
inline constexpr int kUnlistedStatusWord = -308;  // a status word the table does not list

inline constexpr int kFormatNoToken = -21;
inline constexpr int kFormatOpenFailed = -22;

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
