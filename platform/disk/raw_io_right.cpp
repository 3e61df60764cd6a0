#include "platform/disk/raw_io_right.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vq::disk {

bool HasRawIoRight() {
  // capget directly: libcap would be a whole library for one bit.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return (data[CAP_TO_INDEX(CAP_SYS_RAWIO)].effective & CAP_TO_MASK(CAP_SYS_RAWIO)) != 0;
}

}  // namespace vq::disk
