/*
 * Compares equally long secrets without stopping at the first differing byte.
 */
#include "platform/common/secret.h"

namespace vq {

bool ConstantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  // OR keeps every difference: 5 ^ 4 leaves 1 set.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace vq
