#include "platform/disk/linux_disks.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include "platform/common/unique_fd.h"
#include "platform/disk/sg_io_request.h"
#include "platform/drives/disk_order.h"

namespace vq::disk {
namespace {

int SystemSgIo(int fd, sg_io_hdr* header) {
  int r;
  do {
    r = ::ioctl(fd, SG_IO, header);
  } while (r < 0 && errno == EINTR);
  return r;
}

class LinuxOpenDisk final : public OpenDisk {
 public:
  LinuxOpenDisk(UniqueFd fd, SgIoFunction sgIo) : fd_(std::move(fd)), sgIo_(std::move(sgIo)) {}

  RequestResult PassThrough(const PassThroughRequest& request) override {
    SgIoCall call;
    if (!BuildSgIoCall(request, call)) return RequestStatus::Failed;
    const int r = sgIo_ ? sgIo_(fd_.get(), &call.header) : SystemSgIo(fd_.get(), &call.header);
    return SgIoOutcome(r, call.header, call.sense);
  }

 private:
  UniqueFd fd_;
  SgIoFunction sgIo_;
};

}  // namespace

LinuxDisks::LinuxDisks(std::filesystem::path sysfsBlockDir, std::filesystem::path deviceDir,
                       SgIoFunction sgIo)
    : sysfsBlockDir_(std::move(sysfsBlockDir)),
      deviceDir_(std::move(deviceDir)),
      sgIo_(std::move(sgIo)) {}

std::vector<std::string> LinuxDisks::DiskNames() const {
  return drives::ListWholeDisks(sysfsBlockDir_);
}

int LinuxDisks::Count() {
  const std::size_t n = DiskNames().size();
  return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

std::optional<std::string> LinuxDisks::DevicePath(int index) {
  if (index < 0) return std::nullopt;
  const std::vector<std::string> names = DiskNames();
  if (static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
  return (deviceDir_ / names[static_cast<std::size_t>(index)]).string();
}

std::unique_ptr<OpenDisk> LinuxDisks::Open(const std::string& devicePath) {
  // O_NONBLOCK: a removable drive without a medium must still open, as it does on Windows.
  UniqueFd fd(::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return nullptr;
  return std::make_unique<LinuxOpenDisk>(std::move(fd), sgIo_);
}

}  // namespace vq::disk
