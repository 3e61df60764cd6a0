// VQReadKeySerial: the token serial as the member hands it on.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/common/bytes.h"

namespace vq::token {

// The serial is read into a 128-byte buffer: at most 127 bytes of text and a terminator.
inline constexpr std::size_t kSerialBuffer = 128;

// The serial of the token; absent on every failure.
std::optional<std::string> ReadKeySerial();

// The text before the first zero byte of what the provider wrote, cut at 127 bytes.
std::string SerialText(ByteSpan written);

}  // namespace vq::token
