#include "platform/common/memory_privacy.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace vq {

PrivacyStatus KeepMemoryPrivate() {
  // The core limit also covers the case where a privileged core handler dumps what the kernel
  // would otherwise skip.
  struct rlimit none = {0, 0};
  bool coreOff = setrlimit(RLIMIT_CORE, &none) == 0;
  bool undumpable = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0;
  return coreOff && undumpable ? PrivacyStatus::Ok : PrivacyStatus::Failed;
}

}  // namespace vq
