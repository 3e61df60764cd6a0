/*
 * Opens the machine's disks by index and answers version and IDENTIFY requests for them. Opening
 * lists the whole disks, opens the node of the chosen one and asks it for its identity through
 * each route in turn; the first route that works is stored in the handle. A later identify request
 * goes to the disk again by that route, so the probe's data is not kept.
 */
#include "platform/drives/linux_drives.h"

#include "platform/drives/ata_identify.h"
#include "platform/drives/computer_name.h"
#include "platform/drives/disk_order.h"

namespace vq::drives {
namespace {

inline constexpr std::uint32_t kAtaDriveCapabilities =
    CAP_ATA_ID_CMD | CAP_ATAPI_ID_CMD | CAP_SMART_CMD;
inline constexpr unsigned kDeviceMapBits = 8;

class LinuxDrive final : public DriveHandle {
 public:
  LinuxDrive(std::unique_ptr<DriveFd> fd, IdentifyRoute route, unsigned number)
      : fd_(std::move(fd)), route_(route), number_(number) {}
  bool SmartGetVersion(VersionRecord& version) override {
    // One bit per drive, and the byte has room for drives 0 to 7: drive 3 gives 0x08, drive 8 or
    // above gives 0.
    const auto map = number_ < kDeviceMapBits ? static_cast<std::uint8_t>(1u << number_) : 0;
    version = MakeVersionRecord(kAtaDriveCapabilities, static_cast<std::uint8_t>(map));
    return true;
  }
  bool SmartRcvDriveData(const CommandRecord& command, AnswerRecord& answer) override {
    if (!IsIdentifyCommand(command)) return false;
    IdentifyData data;
    if (!IdentifyDevice(fd_->io(), fd_->get(), route_, data)) return false;
    answer = MakeIdentifyAnswer(data);
    return true;
  }

 private:
  std::unique_ptr<DriveFd> fd_;
  IdentifyRoute route_;
  unsigned number_;
};

class LinuxDrives final : public DriveSystem {
 public:
  explicit LinuxDrives(LinuxDriveConfig config) : config_(std::move(config)) {}
  std::uint32_t PlatformId() const override { return VER_PLATFORM_WIN32_NT; }
  std::unique_ptr<DriveHandle> OpenPhysicalDrive(unsigned drive) override {
    // Listed afresh on each call, so an index means the disk order of this moment.
    const auto disks = ListWholeDisks(config_.sysfsBlock);
    if (drive >= disks.size()) return nullptr;
    // Owned before it is tested, so that the failing returns below also release the node.
    auto fd =
        std::make_unique<DriveFd>(config_.io, config_.io->Open(config_.devRoot / disks[drive]));
    if (fd->get() < 0) return nullptr;
    IdentifyData probe;
    for (auto route : {IdentifyRoute::Hdio, IdentifyRoute::AtaPassThrough}) {
      if (IdentifyDevice(*config_.io, fd->get(), route, probe)) {
        return std::make_unique<LinuxDrive>(std::move(fd), route, drive);
      }
    }
    return nullptr;
  }
  std::unique_ptr<DriveHandle> OpenSmartVxd() override { return nullptr; }
  std::optional<std::string> ComputerName() const override { return LocalComputerName(); }

 private:
  LinuxDriveConfig config_;
};

}  // namespace

std::unique_ptr<DriveSystem> MakeLinuxDrives(LinuxDriveConfig config) {
  return std::make_unique<LinuxDrives>(std::move(config));
}

}  // namespace vq::drives
