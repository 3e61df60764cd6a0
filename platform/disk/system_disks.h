// The system's side of LinuxDisks: which whole disks there are, the file that opens one, and
// opening it for SCSI pass-through. Linux: sysfs, /dev and SG_IO (see linux_disks.h); Windows: the
// physical drives \\.\PhysicalDrive0, 1, ... that can be opened, in drive-number order, and
// DeviceIoControl(IOCTL_SCSI_PASS_THROUGH_DIRECT); the folders are not used there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk/disk_set.h"

struct sg_io_hdr;

namespace vq::disk {

// The SG_IO ioctl on an open descriptor; tests put a fake in its place.
using SgIoFunction = std::function<int(int fd, sg_io_hdr* header)>;

// The names of the present whole disks, in order ("sda", "nvme0n1"; "PhysicalDrive0").
std::vector<std::string> SystemDiskNames(const std::filesystem::path& sysfsBlockDir);
// The file that opens the disk called `name`.
std::string SystemDiskPath(const std::filesystem::path& deviceDir, const std::string& name);
// The disk at `devicePath`, open for pass-through (through `sgIo` when one is given); null when it
// cannot be opened.
std::unique_ptr<OpenDisk> OpenSystemDisk(const std::string& devicePath, const SgIoFunction& sgIo);

}  // namespace vq::disk
