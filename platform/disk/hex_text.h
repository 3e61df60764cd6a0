// Bytes as lower-case hexadecimal text and back, as the device logs and progress lines write them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"

namespace vq::disk {

std::string LowerHex(ByteSpan bytes);
// Nothing unless the text is an even number of hex digits (either case).
std::optional<Bytes> ParseHex(std::string_view text);

}  // namespace vq::disk
