// Wiping on Windows: SecureZeroMemory is the wipe the compiler may not drop.
#include <windows.h>

#include "platform/common/wipe_memory.h"

namespace vq {

void WipeMemory(void* data, std::size_t size) {
  if (data != nullptr && size != 0) SecureZeroMemory(data, size);
}

}  // namespace vq
