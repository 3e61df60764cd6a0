// Emulated drives, described by the settings, for tests and for machines without ATA disks.
//
//   [drives]
//   backend = "emulated"
//   computer_name = "…"     # absent: this machine's NetBIOS name
//   platform_id = 2         # 1: the 9x platform (one SMART driver for all drives), 2: NT
//   [[drives.emulated]]     # physical drive 0, 1, … in order
//   present = true          # false: the drive cannot be opened
//   capabilities = 7        # fCapabilities of its version record
//   serial = "…"            # the serial field in reading order (zero bytes after it)
//   fail_identify = false   # true: IDENTIFY fails
//
// On the 9x platform there are no physical-drive handles; the SMART driver opens when at least
// one drive is present, its version record carries the capability word of the first present
// drive, and it addresses drives by the command record's drive number.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/drives/drives.h"
#include "platform/settings/settings.h"

namespace vq::drives {

struct EmulatedDrive {
  bool present = true;
  std::uint32_t capabilities = CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
  std::string serial;  // at most 20 bytes take part
  bool failIdentify = false;
};

struct EmulatedDriveSet {
  std::uint32_t platformId = VER_PLATFORM_WIN32_NT;
  std::optional<std::string> computerName;  // nothing: this machine's NetBIOS name
  std::vector<EmulatedDrive> drives;
};

// The `drives` table of the settings as an emulated drive set.
EmulatedDriveSet EmulatedDriveSetFromSettings(const settings::Settings& s);

std::unique_ptr<DriveSystem> MakeEmulatedDrives(EmulatedDriveSet set);

}  // namespace vq::drives
