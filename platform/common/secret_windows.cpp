// Wiping and comparing secrets on Windows: SecureZeroMemory is the wipe the compiler may not drop.
#include <windows.h>

#include "platform/common/secret.h"

namespace vq {

void WipeMemory(void* data, std::size_t size) {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

bool ConstantTimeEquals(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  std::uint8_t diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= a[i] ^ b[i];
  return diff == 0;
}

}  // namespace vq
