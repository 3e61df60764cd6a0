// The drives of this Linux machine behind the SMART drive interface.
//
// Physical drive d is the d-th whole disk of ListWholeDisks (disk_order.h). A drive handle exists
// only for a disk whose node opens and that answers IDENTIFY DEVICE, through HDIO_GET_IDENTITY or
// else SG_IO ATA PASS-THROUGH(16): a disk that cannot be asked is, to the caller, a drive that
// cannot be opened. Such a drive reports the capability word of an ATA drive under the NT
// platform's disk drivers (identify, ATAPI identify and SMART commands). The platform id is NT;
// there is no SMART driver of the 9x platform. The computer name is the NetBIOS form of the host
// name.
#pragma once

#include <filesystem>
#include <memory>

#include "platform/drives/drive_io.h"
#include "platform/drives/drives.h"

namespace vq::drives {

struct LinuxDriveConfig {
  std::filesystem::path sysfsBlock = "/sys/class/block";
  std::filesystem::path devRoot = "/dev";
  std::shared_ptr<DriveIo> io = SystemDriveIo();
};

std::unique_ptr<DriveSystem> MakeLinuxDrives(LinuxDriveConfig config = {});

}  // namespace vq::drives
