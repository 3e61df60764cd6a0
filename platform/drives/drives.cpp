#include "platform/drives/drives.h"

#include "platform/drives/emulated_drives.h"
#include "platform/drives/linux_drives.h"
#include "platform/settings/settings.h"

namespace vq::drives {
namespace {

class NoDrives final : public DriveSystem {
 public:
  std::uint32_t PlatformId() const override { return 0; }
  std::unique_ptr<DriveHandle> OpenPhysicalDrive(unsigned) override { return nullptr; }
  std::unique_ptr<DriveHandle> OpenSmartVxd() override { return nullptr; }
  std::optional<std::string> ComputerName() const override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<DriveSystem> OpenDriveSystem() {
  const auto& s = settings::Current();
  const std::string backend = s.String("drives.backend").value_or("linux");
  if (backend == "linux") return MakeLinuxDrives();
  if (backend == "emulated") return MakeEmulatedDrives(EmulatedDriveSetFromSettings(s));
  return std::make_unique<NoDrives>();
}

}  // namespace vq::drives
