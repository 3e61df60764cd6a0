/*
 * Lists whole disks from a sysfs folder and sends SCSI commands to an opened one with the SG_IO
 * ioctl. OpenSystemDisk opens the device file and moves the descriptor into a LinuxOpenDisk, whose
 * PassThrough builds the header, runs the ioctl or the given substitute, and reads the outcome
 * from that same header.
 */
#include "platform/disk/system_disks.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/common/unique_fd.h"
#include "platform/disk/sg_io_request.h"
#include "platform/drives/disk_order.h"

namespace vq::disk {
namespace {

// Repeats the ioctl when a signal interrupts it, so EINTR does not surface as a failed request;
// other errors return at once.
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
    // Stays on the stack until SgIoOutcome has read it, because the header points into its CDB and
    // sense arrays.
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

std::vector<std::string> SystemDiskNames(const std::filesystem::path& sysfsBlockDir) {
  return drives::ListWholeDisks(sysfsBlockDir);
}

std::string SystemDiskPath(const std::filesystem::path& deviceDir, const std::string& name) {
  return (deviceDir / name).string();
}

std::unique_ptr<OpenDisk> OpenSystemDisk(const std::string& devicePath, const SgIoFunction& sgIo) {
  // O_NONBLOCK: a removable drive without a medium must still open, as it does on Windows.
  UniqueFd fd(::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return nullptr;
  return std::make_unique<LinuxOpenDisk>(std::move(fd), sgIo);
}

}  // namespace vq::disk
