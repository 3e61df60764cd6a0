#include "signing/machine_identity.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "platform/drives/drives.h"

namespace vq::signing {
namespace {

using drives::AnswerRecord;
using drives::CommandRecord;
using drives::DriveHandle;
using drives::DriveSystem;
using drives::VersionRecord;

inline constexpr unsigned kDrivesAsked = 4;
inline constexpr std::size_t kSerialBufferSize = 41;
inline constexpr std::size_t kComputerNameBufferSize = 500;
inline constexpr std::size_t kAnswerSerialOffset =
    drives::kAnswerOffsetData + drives::kIdentifySerialOffset;

using SerialBuffer = std::array<std::uint8_t, kSerialBufferSize>;

std::uint32_t Capabilities(const VersionRecord& v) {
  const auto* p = &v[drives::kVersionOffsetCapabilities];
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Drive d is skipped when the capability word holds 0x10 >> d. The masks test the capability
// word, not the device map, so they fall on the ATAPI and SMART bits for drives 3 and 2: the
// drives a given machine asks depend on this, and so does its identity.
bool SkipDrive(std::uint32_t capabilities, unsigned d) {
  return (capabilities & (0x10u >> d)) != 0;
}

CommandRecord IdentifyCommand(unsigned d) {
  CommandRecord c{};
  c[drives::kCommandOffsetBufferSize] = static_cast<std::uint8_t>(drives::kIdentifyDataSize & 0xFF);
  c[drives::kCommandOffsetBufferSize + 1] =
      static_cast<std::uint8_t>(drives::kIdentifyDataSize >> 8);
  c[drives::kCommandOffsetSectorCount] = 1;
  c[drives::kCommandOffsetSectorNumber] = 1;
  c[drives::kCommandOffsetDriveHead] = (d & 1) != 0 ? 0xB0 : 0xA0;
  c[drives::kCommandOffsetCommand] = drives::ID_CMD;
  c[drives::kCommandOffsetDriveNumber] = static_cast<std::uint8_t>(d);
  return c;
}

// Asks drive d for its IDENTIFY data and puts its serial field, terminated and in reading order,
// at the start of `text`; an earlier drive's text is overwritten, even by an all-zero field.
bool TakeSerial(DriveHandle& handle, unsigned d, SerialBuffer& text) {
  AnswerRecord answer{};
  if (!handle.SmartRcvDriveData(IdentifyCommand(d), answer)) return false;
  std::copy_n(answer.begin() + kAnswerSerialOffset, drives::kIdentifySerialLength, text.begin());
  text[drives::kIdentifySerialLength] = 0;
  SwapBytePairs(std::span(text).first(drives::kIdentifySerialLength));
  return true;
}

bool ReadDiskSerial9x(DriveSystem& system, SerialBuffer& text) {
  auto vxd = system.OpenSmartVxd();
  if (!vxd) return false;
  VersionRecord version{};
  if (!vxd->SmartGetVersion(version)) return false;
  const std::uint32_t capabilities = Capabilities(version);
  if ((capabilities & drives::CAP_ATA_ID_CMD) == 0) return false;
  for (unsigned d = 0; d < kDrivesAsked; ++d) {
    if (SkipDrive(capabilities, d)) continue;
    if (!TakeSerial(*vxd, d, text)) return false;
  }
  return true;
}

bool ReadDiskSerialNT(DriveSystem& system, SerialBuffer& text) {
  for (unsigned d = 0; d < kDrivesAsked; ++d) {
    auto drive = system.OpenPhysicalDrive(d);
    if (!drive) continue;
    VersionRecord version{};
    if (!drive->SmartGetVersion(version)) continue;
    const std::uint32_t capabilities = Capabilities(version);
    if ((capabilities & drives::CAP_ATA_ID_CMD) == 0) return false;
    if (SkipDrive(capabilities, d)) continue;
    if (!TakeSerial(*drive, d, text)) return false;
  }
  return true;
}

bool ReadDiskSerialFrom(DriveSystem& system, std::span<char> serial) {
  if (serial.size() < kSerialTextSize) return false;
  SerialBuffer text{};
  bool ok = false;
  switch (system.PlatformId()) {
    case drives::VER_PLATFORM_WIN32_WINDOWS:
      ok = ReadDiskSerial9x(system, text);
      break;
    case drives::VER_PLATFORM_WIN32_NT:
      ok = ReadDiskSerialNT(system, text);
      break;
    default:
      return false;
  }
  if (!ok || text[0] == 0) return false;
  std::copy_n(text.begin(), kSerialTextSize, serial.begin());
  return true;
}

}  // namespace

bool GetMachineIdentity(std::span<char> identity) {
  if (identity.empty()) return false;
  auto system = drives::OpenDriveSystem();
  std::array<char, kSerialTextSize> serial{};
  if (ReadDiskSerialFrom(*system, serial)) {
    if (identity.size() < serial.size()) return false;
    std::copy(serial.begin(), serial.end(), identity.begin());
    return true;
  }
  // GetComputerNameA into 500 bytes. A name that does not fit the caller's buffer fails rather
  // than run past it; an empty one fails too, since an empty identity would equal the empty
  // text of a certificate that carries no binding attribute at all.
  auto name = system->ComputerName();
  if (!name || name->empty() || name->size() >= kComputerNameBufferSize) return false;
  if (name->size() + 1 > identity.size() || (*name)[0] == '\0') return false;
  std::copy(name->begin(), name->end(), identity.begin());
  identity[name->size()] = '\0';
  return true;
}

bool ReadDiskSerial(std::span<char> serial) {
  auto system = drives::OpenDriveSystem();
  return ReadDiskSerialFrom(*system, serial);
}

void SwapBytePairs(std::span<std::uint8_t> field) {
  for (std::size_t i = 0; i + 1 < field.size(); i += 2) std::swap(field[i], field[i + 1]);
}

}  // namespace vq::signing
