#include "platform/common/wipe_memory.h"

#include <string.h>  // NOLINT(modernize-deprecated-headers): explicit_bzero is glibc's, not std::

namespace vq {

void WipeMemory(void* data, std::size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(data, size);
}

}  // namespace vq
