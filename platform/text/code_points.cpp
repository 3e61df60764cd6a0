/*
 * Decodes one UTF-16 character at a time and writes code points as UTF-8. Both directions keep a
 * lone surrogate's value, so malformed text passes through without being replaced.
 */
#include "platform/text/code_points.h"

namespace vq::text {

CodePoint CodePointAt(std::u16string_view wide, std::size_t offset) {
  const char32_t unit = wide[offset];
  if (unit >= 0xD800 && unit <= 0xDBFF && offset + 1 < wide.size()) {
    const char32_t next = wide[offset + 1];
    if (next >= 0xDC00 && next <= 0xDFFF) {
      // D83D DE00: 0x3D << 10 is 0xF400, plus 0x200 and 0x10000 gives U+1F600.
      return {0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), offset, 2};
    }
  }
  return {unit, offset, 1};
}

std::size_t EncodeUtf8(char32_t c, std::span<char, 4> out) {
  if (c > 0x10FFFF) c = 0xFFFD;
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  // Surrogate values land here too. U+5317 splits into 5, 0x0C and 0x17: E5 8C 97.
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

void AppendUtf8(std::string& out, char32_t c) {
  char bytes[4];
  out.append(bytes, EncodeUtf8(c, bytes));
}

}  // namespace vq::text
