/*
 * Wipes memory with explicit_bzero and compares byte spans without stopping at a difference.
 */
#include "platform/common/secret.h"

#include <string.h>  // NOLINT(modernize-deprecated-headers): explicit_bzero is glibc's, not std::

namespace vq {

void WipeMemory(void* data, std::size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

bool ConstantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  // 0x41 ^ 0x43 leaves 0x02 in diff, and later equal bytes cannot clear it.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace vq
