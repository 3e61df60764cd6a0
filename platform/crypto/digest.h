// Message digests.
#pragma once

#include <array>
#include <cstdint>

#include "platform/common/bytes.h"

namespace vq::crypto {

// MD5 of bytes (RFC 1321).
std::array<std::uint8_t, 16> Md5(ByteSpan data);

}  // namespace vq::crypto
