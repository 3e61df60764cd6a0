// The drive interface that the machine identity reads: the platform id, drive handles that answer
// the SMART version and IDENTIFY requests with Windows-layout records, and the computer name.
//
// Setting `drives.backend`: "linux" (the disks of this machine, see linux_drives.h) or "emulated"
// (drives described by `[[drives.emulated]]`, see emulated_drives.h). Nothing is cached: every
// OpenDriveSystem() looks at the settings and the machine anew.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/drives/drive_records.h"

namespace vq::drives {

// What CreateFileA gives on a drive ("\\.\PhysicalDriveN") or on the SMART driver of the 9x
// platform ("\\.\Smartvsd"). Closed when destroyed.
class DriveHandle {
 public:
  virtual ~DriveHandle() = default;
  // DeviceIoControl with SMART_GET_VERSION: fills the version record.
  virtual bool SmartGetVersion(VersionRecord& version) = 0;
  // DeviceIoControl with SMART_RCV_DRIVE_DATA: the command record in, the answer record out.
  // False when the drive does not answer; `answer` then holds nothing of meaning.
  virtual bool SmartRcvDriveData(const CommandRecord& command, AnswerRecord& answer) = 0;
};

class DriveSystem {
 public:
  virtual ~DriveSystem() = default;
  // GetVersionExA's dwPlatformId.
  virtual std::uint32_t PlatformId() const = 0;
  // CreateFileA on "\\.\PhysicalDrive<drive>"; nothing when the drive cannot be opened (or, on
  // Linux, cannot be asked).
  virtual std::unique_ptr<DriveHandle> OpenPhysicalDrive(unsigned drive) = 0;
  // CreateFileA on "\\.\Smartvsd"; nothing where that driver does not exist.
  virtual std::unique_ptr<DriveHandle> OpenSmartVxd() = 0;
  // GetComputerNameA: the NetBIOS name; nothing when it cannot be had.
  virtual std::optional<std::string> ComputerName() const = 0;
};

// The drive system the settings choose. An unknown `drives.backend` gives a system without
// drives and without a computer name, so that nothing is taken for this machine's identity.
std::unique_ptr<DriveSystem> OpenDriveSystem();

}  // namespace vq::drives
