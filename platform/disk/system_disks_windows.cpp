// The system's disks on Windows (the default `device.backend`): the physical drives that can be
// opened, in drive-number order, and SCSI pass-through by DeviceIoControl.
#include "platform/disk/system_disks.h"

#include <windows.h>
#include <winioctl.h>
#include <ntddscsi.h>

#include <cstring>
#include <vector>

#include "platform/disk/sense_data.h"

namespace vq::disk {
namespace {

// Drive numbers asked about; the system numbers its disks densely from 0.
constexpr int kMaxDriveNumber = 32;

std::string DrivePath(int number) {
  return "\\\\.\\PhysicalDrive" + std::to_string(number);
}

bool DriveExists(int number) {
  HANDLE h = CreateFileA(DrivePath(number).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

struct PassThroughWithSense {
  SCSI_PASS_THROUGH_DIRECT request;
  ULONG filler;  // the sense bytes start on a 4-byte boundary after the request
  UCHAR sense[kSenseLength];
};

class WindowsDisk final : public OpenDisk {
 public:
  explicit WindowsDisk(HANDLE h) : h_(h) {}
  ~WindowsDisk() override { CloseHandle(h_); }

  RequestResult PassThrough(const PassThroughRequest& r) override {
    if (r.cdb.empty() || r.cdb.size() > kMaxCdbLength || r.data.size() > 0xFFFFFFFFu)
      return RequestStatus::Failed;
    // The adapter may need aligned data; a buffer of our own is aligned for every adapter.
    std::vector<std::uint8_t> buffer(r.data.begin(), r.data.end());
    PassThroughWithSense p{};
    p.request.Length = sizeof(SCSI_PASS_THROUGH_DIRECT);
    p.request.CdbLength = static_cast<UCHAR>(r.cdb.size());
    p.request.SenseInfoLength = kSenseLength;
    p.request.SenseInfoOffset = offsetof(PassThroughWithSense, sense);
    p.request.DataIn = r.direction == DataDirection::In ? SCSI_IOCTL_DATA_IN : SCSI_IOCTL_DATA_OUT;
    if (buffer.empty()) p.request.DataIn = SCSI_IOCTL_DATA_UNSPECIFIED;
    p.request.DataTransferLength = static_cast<ULONG>(buffer.size());
    p.request.DataBuffer = buffer.empty() ? nullptr : buffer.data();
    p.request.TimeOutValue = r.timeoutSeconds;
    std::memcpy(p.request.Cdb, r.cdb.data(), r.cdb.size());
    DWORD returned = 0;
    if (!DeviceIoControl(h_, IOCTL_SCSI_PASS_THROUGH_DIRECT, &p, sizeof p, &p, sizeof p, &returned,
                         nullptr))
      return RequestStatus::Failed;
    const std::size_t moved = p.request.DataTransferLength < buffer.size()
                                  ? p.request.DataTransferLength
                                  : buffer.size();
    if (r.direction == DataDirection::In && moved > 0)
      std::memcpy(r.data.data(), buffer.data(), moved);
    // The device's own status, and its sense when it returned CHECK CONDITION: a command the
    // device failed is never taken for one it did.
    Completion done;
    done.transferred = moved;
    done.scsiStatus = p.request.ScsiStatus;
    if (p.request.ScsiStatus != kScsiGood && p.request.SenseInfoLength > 0)
      done.sense = ParseSense(ByteSpan(p.sense, p.request.SenseInfoLength));
    return done;
  }

 private:
  HANDLE h_;
};

std::vector<int> PresentDrives() {
  std::vector<int> drives;
  for (int n = 0; n < kMaxDriveNumber; ++n)
    if (DriveExists(n)) drives.push_back(n);
  return drives;
}

}  // namespace

std::vector<std::string> SystemDiskNames(const std::filesystem::path& /*sysfsBlockDir*/) {
  std::vector<std::string> names;
  for (int n : PresentDrives()) names.push_back("PhysicalDrive" + std::to_string(n));
  return names;
}

std::string SystemDiskPath(const std::filesystem::path& /*deviceDir*/, const std::string& name) {
  return "\\\\.\\" + name;
}

std::unique_ptr<OpenDisk> OpenSystemDisk(const std::string& devicePath, const SgIoFunction& /*sgIo*/) {
  HANDLE h = CreateFileA(devicePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsDisk>(h);
}

}  // namespace vq::disk
