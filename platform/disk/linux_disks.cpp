#include "platform/disk/linux_disks.h"

#include <algorithm>
#include <limits>

namespace vq::disk {

LinuxDisks::LinuxDisks(std::filesystem::path sysfsBlockDir, std::filesystem::path deviceDir,
                       SgIoFunction sgIo)
    : sysfsBlockDir_(std::move(sysfsBlockDir)),
      deviceDir_(std::move(deviceDir)),
      sgIo_(std::move(sgIo)) {}

std::vector<std::string> LinuxDisks::DiskNames() const {
  return SystemDiskNames(sysfsBlockDir_);
}

int LinuxDisks::Count() {
  const std::size_t n = DiskNames().size();
  return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}

std::optional<std::string> LinuxDisks::DevicePath(int index) {
  if (index < 0) return std::nullopt;
  const std::vector<std::string> names = DiskNames();
  if (static_cast<std::size_t>(index) >= names.size()) return std::nullopt;
  return SystemDiskPath(deviceDir_, names[static_cast<std::size_t>(index)]);
}

std::unique_ptr<OpenDisk> LinuxDisks::Open(const std::string& devicePath) {
  return OpenSystemDisk(devicePath, sgIo_);
}

}  // namespace vq::disk
