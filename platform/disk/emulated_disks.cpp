#include "platform/disk/emulated_disks.h"

#include <charconv>

#include "platform/disk/identity_tags.h"

namespace vq::disk {
namespace {

constexpr std::string_view kPathPrefix = "emulated:";

class EmulatedDevice final : public OpenDisk {
 public:
  explicit EmulatedDevice(const EmulatedDeviceConfig& config) : model_(config) {}

  RequestResult PassThrough(const PassThroughRequest& r) override {
    return model_.Command(r.cdb, r.direction, r.data);
  }

 private:
  EmulatedDeviceModel model_;
};

}  // namespace

EmulatedDisks::EmulatedDisks(std::vector<EmulatedDeviceConfig> devices)
    : devices_(std::move(devices)) {}

std::unique_ptr<EmulatedDisks> EmulatedDisks::FromSettings(const settings::Settings& s) {
  const IdentityTags tags = IdentityTagsFrom(s);
  std::vector<EmulatedDeviceConfig> devices;
  int index = 0;
  for (const settings::Settings& t : s.Tables("device.emulated"))
    devices.push_back(EmulatedDeviceConfigFrom(t, tags, index++));
  return std::make_unique<EmulatedDisks>(std::move(devices));
}

int EmulatedDisks::Count() {
  return static_cast<int>(devices_.size());
}

std::optional<std::string> EmulatedDisks::DevicePath(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= devices_.size()) return std::nullopt;
  return std::string(kPathPrefix) + std::to_string(index);
}

std::unique_ptr<OpenDisk> EmulatedDisks::Open(const std::string& devicePath) {
  if (!devicePath.starts_with(kPathPrefix)) return nullptr;
  const std::string_view number = std::string_view(devicePath).substr(kPathPrefix.size());
  std::size_t index = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), index);
  if (ec != std::errc() || end != number.data() + number.size() || index >= devices_.size())
    return nullptr;
  const EmulatedDeviceConfig& d = devices_[index];
  if (d.kind == EmulatedDeviceConfig::Kind::Unopenable) return nullptr;
  return std::make_unique<EmulatedDevice>(d);
}

}  // namespace vq::disk
