// EmulatedDeviceModel: what an emulated disk or token answers to one SCSI command, apart from
// how the command reaches it.
//
// One model, two transports: EmulatedDisks hands it the requests of the token channel in this
// process, and the kernel-target handler of the tests hands it the commands the kernel's SCSI
// target queues on its ring, so both answer with the same INQUIRY identity, the same token
// command set and status words, and write the same log.
//
// The settings of one `[[device.emulated]]` table (docs/settings.md):
//   kind          "disk" (a plain disk), "token", or "unopenable" (present, but every open fails)
//   info          token: its four info bytes (default [0x43, 0, 0, 0], the direct form)
//   fail_commands token: answer every 0xFE command with the status word `error_status`
//   error_status  token: that status word (default 0x6F00)
//   fail_requests token: every 0xFE request fails as a request, as a lost device does
//   check_condition_after  token: after this many 0xFE commands, complete every later one with
//                 CHECK CONDITION, sense NOT READY / logical unit communication failure (02/08/00)
//                 and no data, as the kernel's SCSI target does for a handler that stopped
//   serial        token: its serial, up to 20 characters
//   vendor, product, revision   the INQUIRY texts (8, 16, 4 characters; blank-padded or cut).
//                 A token reports "USB " + vendor tag and "USB Token   " + product tag unless told
//   log           every CDB received, one line of lower-case hex; a data-out phase follows on a
//                 line of its own as "out " + lower-case hex; a command completed with CHECK
//                 CONDITION follows with "sense " + key, ASC and ASCQ in lower-case hex
// An unknown kind is taken as "unopenable", so a mistyped table never answers as a token.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/disk/disk_set.h"
#include "platform/disk/identity_tags.h"
#include "platform/disk/token_firmware.h"
#include "platform/settings/settings.h"

namespace vq::disk {

struct EmulatedDeviceConfig {
  enum class Kind { Disk, Token, Unopenable } kind = Kind::Disk;
  std::string vendor, product, revision;  // INQUIRY identification texts
  TokenFirmwareConfig firmware;
  bool failRequests = false;
  std::optional<unsigned> checkConditionAfter;
  std::filesystem::path log;  // empty: no log
};

// One `[[device.emulated]]` table; `index` names the default serial of a token.
EmulatedDeviceConfig EmulatedDeviceConfigFrom(const settings::Settings& table,
                                              const IdentityTags& tags, int index);

// The 36 bytes of standard INQUIRY data an emulated device reports.
std::array<std::uint8_t, 36> EmulatedInquiryData(const EmulatedDeviceConfig& device);

// The sense of a token that stopped answering: NOT READY, logical unit communication failure.
inline constexpr SenseCode kStoppedTokenSense{0x02, 0x08, 0x00};

class EmulatedDeviceModel {
 public:
  explicit EmulatedDeviceModel(const EmulatedDeviceConfig& config);

  // One command: `data` is read for Out and written for In (its size the transfer length).
  // How the device completes it, or Failed for a token of `fail_requests`. The state of a token
  // (staged data, a pending answer, the commands counted) lives as long as the model.
  RequestResult Command(ByteSpan cdb, DataDirection direction, std::span<std::uint8_t> data);

  const EmulatedDeviceConfig& config() const { return config_; }

 private:
  Completion Inquiry(ByteSpan cdb, std::span<std::uint8_t> data) const;
  void Log(ByteSpan cdb, ByteSpan dataOut) const;
  void LogSense(const SenseCode& sense) const;

  const EmulatedDeviceConfig config_;
  TokenFirmware firmware_;
  unsigned tokenCommands_ = 0;
};

}  // namespace vq::disk
