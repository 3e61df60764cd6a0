/*
 * Supplies the close call that UniqueFd runs on its descriptor.
 */
#include "platform/common/unique_fd.h"

#include <unistd.h>

namespace vq {

void CloseFd(int fd) {
  ::close(fd);
}

}  // namespace vq
