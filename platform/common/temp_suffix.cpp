/*
 * Turns eight random bytes into a file-name ending, high nibble first.
 */
#include "platform/common/temp_suffix.h"

#include <cstdint>

#include "platform/common/random.h"

namespace vq {

std::string TempSuffix() {
  std::uint8_t bytes[8] = {};
  if (!RandomBytes(bytes)) return ".tmp";
  static const char kHex[] = "0123456789abcdef";
  std::string suffix = ".tmp-";
  for (std::uint8_t b : bytes) {
    // Byte 0xA7 gives "a7": the shift leaves 10, the mask 7.
    suffix += kHex[b >> 4];
    suffix += kHex[b & 15];
  }
  return suffix;
}

}  // namespace vq
