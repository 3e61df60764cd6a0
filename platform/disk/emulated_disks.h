// EmulatedDisks: disks and tokens described in the settings, for machines without the hardware.
//
// `device.backend = "emulated"` and one `[[device.emulated]]` table per disk, in index order; what
// each device answers is EmulatedDeviceModel's (its header lists the keys).
//
// Device paths are "emulated:INDEX". The state of a token (staged data, a pending answer) lives
// as long as the handle that opened it.
#pragma once

#include <vector>

#include "platform/disk/disk_set.h"
#include "platform/disk/emulated_device_model.h"
#include "platform/settings/settings.h"

namespace vq::disk {

class EmulatedDisks final : public DiskSet {
 public:
  explicit EmulatedDisks(std::vector<EmulatedDeviceConfig> devices);
  // The tables of `device.emulated`, token identities from `device.vendor_tag`/`product_tag`.
  static std::unique_ptr<EmulatedDisks> FromSettings(const settings::Settings& s);

  int Count() override;
  std::optional<std::string> DevicePath(int index) override;
  std::unique_ptr<OpenDisk> Open(const std::string& devicePath) override;

 private:
  std::vector<EmulatedDeviceConfig> devices_;
};

}  // namespace vq::disk
