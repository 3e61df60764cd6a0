#include "platform/drives/drive_io.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace vq::drives {
namespace {

class SystemIo final : public DriveIo {
 public:
  int Open(const std::filesystem::path& node) override {
    return ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  }
  int Ioctl(int fd, unsigned long request, void* arg) override { return ::ioctl(fd, request, arg); }
  void Close(int fd) override { ::close(fd); }
};

}  // namespace

std::shared_ptr<DriveIo> SystemDriveIo() {
  return std::make_shared<SystemIo>();
}

}  // namespace vq::drives
