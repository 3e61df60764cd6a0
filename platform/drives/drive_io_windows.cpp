// Windows reaches its drives through DeviceIoControl (linux_drives_windows.cpp), not through
// disk nodes: there are no system calls of this kind to offer.
#include "platform/drives/drive_io.h"

namespace vq::drives {

std::shared_ptr<DriveIo> SystemDriveIo() {
  return nullptr;
}

}  // namespace vq::drives
