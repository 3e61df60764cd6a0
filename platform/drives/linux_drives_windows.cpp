// The system's drives on Windows (the default `drives.backend`): the platform id of
// GetVersionExA, the drives \\.\PhysicalDriveN and the SMART driver \\.\Smartvsd opened with
// CreateFileA, asked with DeviceIoControl(SMART_GET_VERSION / SMART_RCV_DRIVE_DATA), whose
// records the drive interface already keeps in the Windows layout.
#include "platform/drives/linux_drives.h"

#include <windows.h>
#include <winioctl.h>

#include "platform/drives/computer_name.h"

namespace vq::drives {
namespace {

class WindowsDrive final : public DriveHandle {
 public:
  explicit WindowsDrive(HANDLE h) : h_(h) {}
  ~WindowsDrive() override { CloseHandle(h_); }

  bool SmartGetVersion(VersionRecord& version) override {
    DWORD returned = 0;
    version.fill(0);
    return DeviceIoControl(h_, SMART_GET_VERSION, nullptr, 0, version.data(),
                           static_cast<DWORD>(version.size()), &returned, nullptr) != 0;
  }

  bool SmartRcvDriveData(const CommandRecord& command, AnswerRecord& answer) override {
    DWORD returned = 0;
    answer.fill(0);
    // SENDCMDINPARAMS carries one byte of bBuffer after the 32 bytes the record holds.
    std::uint8_t in[kCommandRecordSize + 1] = {};
    std::copy(command.begin(), command.end(), in);
    return DeviceIoControl(h_, SMART_RCV_DRIVE_DATA, in, sizeof in, answer.data(),
                           static_cast<DWORD>(answer.size()), &returned, nullptr) != 0;
  }

 private:
  HANDLE h_;
};

std::unique_ptr<DriveHandle> OpenDevice(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsDrive>(h);
}

class WindowsDrives final : public DriveSystem {
 public:
  // Every supported system is of the NT family.
  std::uint32_t PlatformId() const override { return VER_PLATFORM_WIN32_NT; }
  std::unique_ptr<DriveHandle> OpenPhysicalDrive(unsigned drive) override {
    return OpenDevice("\\\\.\\PhysicalDrive" + std::to_string(drive));
  }
  std::unique_ptr<DriveHandle> OpenSmartVxd() override { return OpenDevice("\\\\.\\Smartvsd"); }
  std::optional<std::string> ComputerName() const override { return LocalComputerName(); }
};

}  // namespace

std::unique_ptr<DriveSystem> MakeLinuxDrives(LinuxDriveConfig) {
  return std::make_unique<WindowsDrives>();
}

}  // namespace vq::drives
