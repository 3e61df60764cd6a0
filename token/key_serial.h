// The token serial as VQReadKeySerial hands it on.
#pragma once

#include <cstddef>
#include <string>

#include "platform/common/bytes.h"

namespace vq::token {

// The serial is read into a 128-byte buffer: at most 127 bytes of text and a terminator.
inline constexpr std::size_t kSerialBuffer = 128;

// The text before the first zero byte of what the provider wrote, cut at 127 bytes.
std::string SerialText(ByteSpan written);

}  // namespace vq::token
