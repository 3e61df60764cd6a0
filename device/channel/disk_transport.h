// The disk side of the token channel: enumeration by index, open, INQUIRY, and the pass-through
// send that carries one CDB with its data phase and strips the length prefix from a token's
// data-in answer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "device/channel/channel_codes.h"
#include "platform/common/bytes.h"
#include "platform/disk/disk_set.h"

namespace vq::device {

// An open device; empty for "no device". Closing (CloseDisk) is reset() or the destructor.
using DiskHandle = std::unique_ptr<disk::OpenDisk>;

// CountDiskDevices: the number of present disks (0 when there are none, or when the set cannot
// tell).
[[nodiscard]] std::size_t CountDiskDevices(disk::DiskSet& disks);
// GetDiskInterfacePath: the device path of the disk at `index` now; nothing when there is none.
std::optional<std::string> GetDiskInterfacePath(disk::DiskSet& disks, int index);
// OpenDiskByIndex: looks the path up and opens it for reading and writing; empty on failure.
DiskHandle OpenDiskByIndex(disk::DiskSet& disks, int index);

// InquireDevice: standard INQUIRY (12 00 00 00 24 00, 36 bytes, 60 s) into `buffer`, which is
// cleared first. The bytes delivered; NoDevice without a device, RequestFailed when the request
// failed, DeviceErrorStatus when the device completed it with an error status.
ChannelCount InquireDevice(disk::OpenDisk* handle, std::span<std::uint8_t, kInquiryLength> buffer);

// Whether a request of this shape can be sent at all: a CDB of 1 to 16 bytes and a data length
// within the buffer. PassThroughSend refuses anything else with RequestFailed before any I/O.
bool RequestFits(ByteSpan cdb, std::size_t bufferSize, std::uint16_t dataLength);

// How one request went: the result PassThroughSend returns, and the SCSI status and sense the
// device completed it with (GOOD and none when it was not sent or failed as a request).
struct SendOutcome {
  ChannelCount result = ChannelStatus::NoDevice;
  std::uint8_t scsiStatus = disk::kScsiGood;
  std::optional<disk::SenseCode> sense;
};

// PassThroughSend: one CDB with `dataLength` bytes of `buffer` as its data phase.
//  - no device: NoDevice, nothing sent; a request that does not fit: RequestFailed, nothing sent;
//  - the request failed: RequestFailed;
//  - the device completed it with a SCSI status other than GOOD: DeviceErrorStatus;
//  - data in: the first `dataLength` bytes are cleared before the request (bytes the device does
//    not deliver read as zeros, never as stale data); the answer's 16-bit little-endian length
//    prefix n is removed, the n payload bytes moved to the start of the buffer, and n returned.
//    A prefix larger than dataLength - 2 would reach past the bytes asked for: RequestFailed;
//    fewer than two bytes delivered, or a prefix that counts more than were delivered:
//    ShortAnswer;
//  - data out: the bytes the driver reports as transferred (0 included).
SendOutcome PassThroughExchange(disk::OpenDisk* handle, ByteSpan cdb, disk::DataDirection direction,
                                std::span<std::uint8_t> buffer, std::uint16_t dataLength,
                                std::uint32_t timeoutSeconds);
ChannelCount PassThroughSend(disk::OpenDisk* handle, ByteSpan cdb, disk::DataDirection direction,
                             std::span<std::uint8_t> buffer, std::uint16_t dataLength,
                             std::uint32_t timeoutSeconds);
ChannelCount PassThroughIn(disk::OpenDisk* handle, ByteSpan cdb, std::span<std::uint8_t> buffer,
                           std::uint16_t dataLength, std::uint32_t timeoutSeconds);
ChannelCount PassThroughOut(disk::OpenDisk* handle, ByteSpan cdb, std::span<std::uint8_t> buffer,
                            std::uint16_t dataLength, std::uint32_t timeoutSeconds);

}  // namespace vq::device
