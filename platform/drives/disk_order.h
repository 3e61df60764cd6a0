// The order in which Linux disks become physical drives 0, 1, 2, …
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vq::drives {

// The whole disks under a sysfs block directory (normally /sys/class/block), by kernel name:
// entries that are not partitions and that sit on a device (loop, ram, zram, device-mapper and
// md devices do not), leaving out SCSI devices of types other than disks (CD/DVD drives, tapes).
// Ordered shorter names first, then alphabetically, so that sdz comes before sdaa and the order
// stays the same from call to call while the disks stay the same.
std::vector<std::string> ListWholeDisks(const std::filesystem::path& sysfsBlock);

}  // namespace vq::drives
