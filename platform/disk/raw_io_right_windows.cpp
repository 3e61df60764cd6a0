// On Windows the right to send pass-through requests is the right to open the drive for reading
// and writing (an administrator's); the open itself answers, so there is nothing to ask first.
#include "platform/disk/raw_io_right.h"

namespace vq::disk {

bool HasRawIoRight() {
  return true;
}

}  // namespace vq::disk
