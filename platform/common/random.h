// RandomBytes fills a buffer from the kernel's cryptographically secure random source.
//
// For values that must not be guessed (access tokens, session identifiers). False only when the
// source cannot be read; the buffer's contents are then unspecified and must not be used.
#pragma once

#include <cstdint>
#include <span>

namespace vq {

bool RandomBytes(std::span<std::uint8_t> out);

}  // namespace vq
