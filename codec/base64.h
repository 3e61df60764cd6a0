// Base64: the one encoder and the one decoder that every byte string crossing the interface
// passes through.
//
// The encoder writes standard Base64 (RFC 4648 section 4 alphabet, "=" padding, no line breaks).
// The decoder is lenient in a fixed way that callers rely on: it skips every byte outside the
// alphabet (so text with line breaks decodes), stops at an "=" only where a symbol is due to
// start right after an alphabet character (or at the very start), drops the bits of a last
// incomplete group, and never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"

namespace vq::codec {

// Characters written for n source bytes: 4 * ceil(n / 3).
constexpr std::size_t Base64EncodedLength(std::size_t n) {
  return (n + 2) / 3 * 4;
}

// Writes Base64EncodedLength(src.size()) characters and a terminating zero into `dest`, which
// must hold that many + 1 bytes; returns the characters written before the zero.
std::size_t Base64Encode(char* dest, ByteSpan src);
std::string Base64Encode(ByteSpan src);

// Decodes the text up to its first zero byte (or its end) into `dest`, which must hold at least
// text.size() bytes (3 bytes are written for every 4 alphabet characters); returns the bytes
// written. No terminator is written.
std::size_t Base64Decode(std::uint8_t* dest, std::string_view text);
Bytes Base64Decode(std::string_view text);

}  // namespace vq::codec
