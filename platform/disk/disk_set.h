// DiskSet and OpenDisk: the present disks of the machine and one SCSI pass-through request.
//
// This is what the token device channel needs of the system's disk enumeration and of
// IOCTL_SCSI_PASS_THROUGH_DIRECT: the present disks in a stable order, a device path per index,
// an open for reading and writing, and one request that carries a CDB with a data phase in one
// direction. Every call enumerates afresh, so an index always means the order at the moment of
// the call. Backends: LinuxDisks (sysfs + SG_IO) and EmulatedDisks, chosen by `device.backend`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/common/bytes.h"
#include "platform/common/result.h"

namespace vq::disk {

// The Cdb field of the request holds 16 bytes; a longer CDB is refused before any I/O.
inline constexpr std::size_t kMaxCdbLength = 16;
// Sense bytes asked of the driver.
inline constexpr std::size_t kSenseLength = 24;

// SCSI status codes (SAM) a device completes a command with; anything but GOOD is an error.
inline constexpr std::uint8_t kScsiGood = 0x00;
inline constexpr std::uint8_t kScsiCheckCondition = 0x02;

// What the sense data of a CHECK CONDITION says: the sense key and the additional sense code and
// qualifier (ASC, ASCQ), from fixed or descriptor format sense alike.
struct SenseCode {
  std::uint8_t key = 0;
  std::uint8_t asc = 0;
  std::uint8_t ascq = 0;
  bool operator==(const SenseCode&) const = default;
};

// How a device completed a request that reached it.
struct Completion {
  std::size_t transferred = 0;  // data bytes moved, in the request's direction
  std::uint8_t scsiStatus = kScsiGood;
  std::optional<SenseCode> sense;  // when the device returned sense data
  bool good() const { return scsiStatus == kScsiGood; }
};

// Why a request has no completion: it failed as a request (refused by the system, the device
// gone, a transport error or a timeout), or was refused before any I/O (a CDB that does not fit).
enum class [[nodiscard]] RequestStatus{Ok, Failed};
using RequestResult = Result<Completion, RequestStatus>;

// The values of SCSI_IOCTL_DATA_OUT and SCSI_IOCTL_DATA_IN.
enum class DataDirection : std::uint8_t { Out = 0, In = 1 };

struct PassThroughRequest {
  ByteSpan cdb;
  DataDirection direction = DataDirection::In;
  // Read by the device for Out, written by it for In; its size is the data transfer length.
  std::span<std::uint8_t> data;
  std::uint32_t timeoutSeconds = 60;
};

// One open disk device. Closing is the destructor.
class OpenDisk {
 public:
  virtual ~OpenDisk() = default;
  // Sends one request and waits for it. How the device completed it (a SCSI error status such
  // as CHECK CONDITION included, with its sense), or Failed when it failed as a request.
  virtual RequestResult PassThrough(const PassThroughRequest& request) = 0;
};

class DiskSet {
 public:
  virtual ~DiskSet() = default;
  // The number of present disks.
  virtual int Count() = 0;
  // The device path of the disk at `index` (0-based) in the present order; nothing when there
  // is no such disk.
  virtual std::optional<std::string> DevicePath(int index) = 0;
  // Opens a device path for reading and writing; nothing when it cannot be opened.
  virtual std::unique_ptr<OpenDisk> Open(const std::string& devicePath) = 0;
};

// The backend that `device.backend` names: "linux" (the default) or "emulated". An unknown
// name gives an empty set, so no request ever reaches a disk by mistake.
std::unique_ptr<DiskSet> SystemDisks();

}  // namespace vq::disk
