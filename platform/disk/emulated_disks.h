// EmulatedDisks: disks and tokens described in the settings, for machines without the hardware.
//
// `device.backend = "emulated"` and one `[[device.emulated]]` table per disk, in index order:
//   kind          "disk" (a plain disk), "token", or "unopenable" (present, but every open fails)
//   info          token: its four info bytes (default [0x43, 0, 0, 0], the direct form)
//   fail_commands token: answer every 0xFE command with the status word `error_status`
//   error_status  token: that status word (default 0x6F00)
//   fail_requests token: every 0xFE request fails as a request, as a lost device does
//   serial        token: its serial, up to 20 characters
//   vendor, product, revision   the INQUIRY texts (8, 16, 4 characters; blank-padded or cut).
//                 A token reports "USB " + vendor tag and "USB Token   " + product tag unless told
//   log           every CDB received, one line of lower-case hex; a data-out phase follows on a
//                 line of its own as "out " + lower-case hex
// An unknown kind is taken as "unopenable", so a mistyped table never answers as a token.
//
// Device paths are "emulated:INDEX". The state of a token (staged data, a pending answer) lives
// as long as the handle that opened it.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/disk/disk_set.h"
#include "platform/disk/token_firmware.h"
#include "platform/settings/settings.h"

namespace vq::disk {

struct EmulatedDeviceConfig {
  enum class Kind { Disk, Token, Unopenable } kind = Kind::Disk;
  std::string vendor, product, revision;  // INQUIRY identification texts
  TokenFirmwareConfig firmware;
  bool failRequests = false;
  std::filesystem::path log;  // empty: no log
};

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

// The 36 bytes of standard INQUIRY data an emulated device reports.
std::array<std::uint8_t, 36> EmulatedInquiryData(const EmulatedDeviceConfig& device);

}  // namespace vq::disk
