#include "platform/drives/emulated_drives.h"

#include "platform/drives/computer_name.h"
#include "platform/drives/identify_data.h"

namespace vq::drives {
namespace {

inline constexpr std::uint8_t kDeviceMapBits = 8;

IdentifyData EmulatedIdentifyData(const EmulatedDrive& drive, unsigned number) {
  IdentifyData data{};
  data[0] = 0x40;  // general configuration: fixed device
  PutIdentifyText(data, kIdentifySerialOffset, kIdentifySerialLength, drive.serial, 0);
  PutIdentifyText(data, kIdentifyFirmwareOffset, kIdentifyFirmwareLength, "VQ 1.0", ' ');
  PutIdentifyText(data, kIdentifyModelOffset, kIdentifyModelLength,
                  "VQ EMULATED DRIVE " + std::to_string(number), ' ');
  return data;
}

bool Identify(const EmulatedDrive& drive, unsigned number, const CommandRecord& command,
              AnswerRecord& answer) {
  if (drive.failIdentify || !IsIdentifyCommand(command)) return false;
  answer = MakeIdentifyAnswer(EmulatedIdentifyData(drive, number));
  return true;
}

class PhysicalDrive final : public DriveHandle {
 public:
  PhysicalDrive(EmulatedDrive drive, unsigned number) : drive_(std::move(drive)), number_(number) {}
  bool SmartGetVersion(VersionRecord& version) override {
    const auto map = number_ < kDeviceMapBits ? static_cast<std::uint8_t>(1u << number_) : 0;
    version = MakeVersionRecord(drive_.capabilities, static_cast<std::uint8_t>(map));
    return true;
  }
  // The handle names the drive; the command record's drive number is not looked at, as the NT
  // drivers do.
  bool SmartRcvDriveData(const CommandRecord& command, AnswerRecord& answer) override {
    return Identify(drive_, number_, command, answer);
  }

 private:
  EmulatedDrive drive_;
  unsigned number_;
};

class SmartVxd final : public DriveHandle {
 public:
  explicit SmartVxd(std::vector<EmulatedDrive> drives) : drives_(std::move(drives)) {}
  bool SmartGetVersion(VersionRecord& version) override {
    std::uint32_t capabilities = 0;
    std::uint8_t map = 0;
    bool first = true;
    for (unsigned d = 0; d < drives_.size(); ++d) {
      if (!drives_[d].present) continue;
      if (first) capabilities = drives_[d].capabilities;
      first = false;
      if (d < kDeviceMapBits) map = static_cast<std::uint8_t>(map | (1u << d));
    }
    version = MakeVersionRecord(capabilities, map);
    return true;
  }
  bool SmartRcvDriveData(const CommandRecord& command, AnswerRecord& answer) override {
    const unsigned d = command[kCommandOffsetDriveNumber];
    if (d >= drives_.size() || !drives_[d].present) return false;
    return Identify(drives_[d], d, command, answer);
  }

 private:
  std::vector<EmulatedDrive> drives_;
};

class EmulatedDrives final : public DriveSystem {
 public:
  explicit EmulatedDrives(EmulatedDriveSet set) : set_(std::move(set)) {}
  std::uint32_t PlatformId() const override { return set_.platformId; }
  std::unique_ptr<DriveHandle> OpenPhysicalDrive(unsigned drive) override {
    if (set_.platformId != VER_PLATFORM_WIN32_NT) return nullptr;
    if (drive >= set_.drives.size() || !set_.drives[drive].present) return nullptr;
    return std::make_unique<PhysicalDrive>(set_.drives[drive], drive);
  }
  std::unique_ptr<DriveHandle> OpenSmartVxd() override {
    if (set_.platformId != VER_PLATFORM_WIN32_WINDOWS) return nullptr;
    for (const auto& d : set_.drives) {
      if (d.present) return std::make_unique<SmartVxd>(set_.drives);
    }
    return nullptr;
  }
  std::optional<std::string> ComputerName() const override {
    if (!set_.computerName) return LocalComputerName();
    if (set_.computerName->empty()) return std::nullopt;
    return set_.computerName;
  }

 private:
  EmulatedDriveSet set_;
};

}  // namespace

EmulatedDriveSet EmulatedDriveSetFromSettings(const settings::Settings& s) {
  EmulatedDriveSet set;
  if (auto id = s.Integer("drives.platform_id")) set.platformId = static_cast<std::uint32_t>(*id);
  set.computerName = s.String("drives.computer_name");
  for (const auto& t : s.Tables("drives.emulated")) {
    EmulatedDrive d;
    d.present = t.Boolean("present").value_or(d.present);
    if (auto caps = t.Integer("capabilities")) d.capabilities = static_cast<std::uint32_t>(*caps);
    d.serial = t.String("serial").value_or("");
    d.failIdentify = t.Boolean("fail_identify").value_or(false);
    set.drives.push_back(std::move(d));
  }
  return set;
}

std::unique_ptr<DriveSystem> MakeEmulatedDrives(EmulatedDriveSet set) {
  return std::make_unique<EmulatedDrives>(std::move(set));
}

}  // namespace vq::drives
