// LinuxDisks: the present disks from sysfs, opened as /dev/NAME, requests through SG_IO (on
// Windows the same list over the physical drives: system_disks.h).
//
// Whole disks only, in the order that makes them physical drives 0, 1, … for the machine
// identity too (drives::ListWholeDisks): not partitions, not loop, ram, zram, dm or md devices,
// no SCSI devices other than disks; shorter names first, then alphabetically.
//
// Vendor CDBs such as the token's 0xFE commands pass SG_IO only for a process holding
// CAP_SYS_RAWIO: without it the kernel lets through a short list of standard commands (INQUIRY
// among them) and refuses the rest with EPERM, which is a failed request here.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/disk_set.h"
#include "platform/disk/system_disks.h"

namespace vq::disk {

class LinuxDisks final : public DiskSet {
 public:
  explicit LinuxDisks(std::filesystem::path sysfsBlockDir = "/sys/class/block",
                      std::filesystem::path deviceDir = "/dev", SgIoFunction sgIo = {});

  // The names of the present whole disks, in order ("sda", "sdb", "nvme0n1").
  std::vector<std::string> DiskNames() const;

  int Count() override;
  std::optional<std::string> DevicePath(int index) override;
  std::unique_ptr<OpenDisk> Open(const std::string& devicePath) override;

 private:
  std::filesystem::path sysfsBlockDir_;
  std::filesystem::path deviceDir_;
  SgIoFunction sgIo_;
};

}  // namespace vq::disk
