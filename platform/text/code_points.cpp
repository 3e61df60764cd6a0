#include "platform/text/code_points.h"

namespace vq::text {

CodePoint CodePointAt(std::u16string_view wide, std::size_t offset) {
  const char32_t unit = wide[offset];
  if (unit >= 0xD800 && unit <= 0xDBFF && offset + 1 < wide.size()) {
    const char32_t next = wide[offset + 1];
    if (next >= 0xDC00 && next <= 0xDFFF) {
      return {0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00), offset, 2};
    }
  }
  return {unit, offset, 1};
}

}  // namespace vq::text
