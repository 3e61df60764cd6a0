/*
 * Turns the `device.backend` setting into a DiskSet that the caller owns; the setting is read on
 * each call, so a set made earlier keeps its backend.
 */
#include "platform/disk/disk_set.h"

#include "platform/disk/emulated_disks.h"
#include "platform/disk/linux_disks.h"
#include "platform/settings/settings.h"

namespace vq::disk {
namespace {

class NoDisks final : public DiskSet {
 public:
  int Count() override { return 0; }
  std::optional<std::string> DevicePath(int) override { return std::nullopt; }
  std::unique_ptr<OpenDisk> Open(const std::string&) override { return nullptr; }
};

}  // namespace

std::unique_ptr<DiskSet> SystemDisks() {
  const std::string backend = settings::Current().String("device.backend").value_or("linux");
  if (backend == "linux") return std::make_unique<LinuxDisks>();
  if (backend == "emulated") return EmulatedDisks::FromSettings(settings::Current());
  // A misspelt name lands here: the "linux" default covers only a missing value.
  return std::make_unique<NoDisks>();
}

}  // namespace vq::disk
