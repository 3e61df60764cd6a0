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

namespace vq::disk {

// The Cdb field of the request holds 16 bytes; a longer CDB is refused before any I/O.
inline constexpr std::size_t kMaxCdbLength = 16;
// Sense bytes asked of the driver; they are not examined.
inline constexpr std::size_t kSenseLength = 24;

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
  // Sends one request and waits for it. The bytes the device transferred, or nothing when the
  // request failed as a request (refused by the system, the device gone, a transport error or
  // a timeout). A command the device completes with a SCSI error status is not a failed request.
  virtual std::optional<std::size_t> PassThrough(const PassThroughRequest& request) = 0;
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
