// RandomBytes on Windows: the system's preferred generator (BCryptGenRandom).
#include "platform/common/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <limits>

namespace vq {

bool RandomBytes(std::span<std::uint8_t> out) {
  // An empty buffer needs no call and gives true.
  std::size_t done = 0;
  while (done < out.size()) {
    // The call counts in a 32-bit ULONG: a 5 GiB buffer takes two rounds, 4294967295 bytes and
    // then 1073741825.
    const ULONG chunk = static_cast<ULONG>(
        std::min<std::size_t>(out.size() - done, std::numeric_limits<ULONG>::max()));
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data() + done, chunk,
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
      return false;
    done += chunk;
  }
  return true;
}

}  // namespace vq
