/*
 * Finds disks by index, opens them and runs SCSI requests on the open handle. A disk goes from
 * index to device path to handle, and that handle then serves both INQUIRY and the pass-through
 * calls. The shorter send functions end in PassThroughExchange, which checks the request, sends it
 * and turns the completion into a count or a status. Nothing is kept between calls.
 */
#include "device/channel/disk_transport.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/common/byte_cursor.h"

namespace vq::device {

std::size_t CountDiskDevices(disk::DiskSet& disks) {
  // A negative count would become a huge size_t in the cast, so it is raised to 0 first.
  return static_cast<std::size_t>(std::max(disks.Count(), 0));
}

std::optional<std::string> GetDiskInterfacePath(disk::DiskSet& disks, int index) {
  if (index < 0) return std::nullopt;
  return disks.DevicePath(index);
}

DiskHandle OpenDiskByIndex(disk::DiskSet& disks, int index) {
  std::optional<std::string> path = GetDiskInterfacePath(disks, index);
  if (!path) return nullptr;
  return disks.Open(*path);
}

ChannelCount InquireDevice(disk::OpenDisk* handle, std::span<std::uint8_t, kInquiryLength> buffer) {
  if (handle == nullptr) return ChannelStatus::NoDevice;
  static constexpr std::array<std::uint8_t, 6> kInquiry = {0x12, 0, 0, 0, kInquiryLength, 0};
  std::fill(buffer.begin(), buffer.end(), 0);
  disk::RequestResult got =
      handle->PassThrough({kInquiry, disk::DataDirection::In, buffer, kInquiryTimeoutSeconds});
  if (!got) return ChannelStatus::RequestFailed;
  if (!got->good()) return ChannelStatus::DeviceErrorStatus;
  return std::min(got->transferred, buffer.size());
}

bool RequestFits(ByteSpan cdb, std::size_t bufferSize, std::uint16_t dataLength) {
  return !cdb.empty() && cdb.size() <= disk::kMaxCdbLength && dataLength <= bufferSize;
}

SendOutcome PassThroughExchange(disk::OpenDisk* handle, ByteSpan cdb, disk::DataDirection direction,
                                std::span<std::uint8_t> buffer, std::uint16_t dataLength,
                                std::uint32_t timeoutSeconds) {
  SendOutcome o;
  if (handle == nullptr) return o;
  o.result = ChannelStatus::RequestFailed;
  if (!RequestFits(cdb, buffer.size(), dataLength)) return o;
  const std::span<std::uint8_t> data = buffer.first(dataLength);
  const bool in = direction == disk::DataDirection::In;
  if (in) std::fill(data.begin(), data.end(), 0);

  disk::RequestResult done = handle->PassThrough({cdb, direction, data, timeoutSeconds});
  if (!done) return o;
  // Copied before the status is judged, so a caller of PassThroughExchange gets them along with
  // DeviceErrorStatus; PassThroughSend passes on the result alone.
  o.scsiStatus = done->scsiStatus;
  o.sense = done->sense;
  // The bytes of a command the device failed are no answer, even when some arrived: a target
  // that gives up on a command completes it with CHECK CONDITION and a zero-filled buffer.
  if (!done->good()) {
    o.result = ChannelStatus::DeviceErrorStatus;
    return o;
  }
  const std::size_t transferred = std::min<std::size_t>(done->transferred, dataLength);
  if (!in) {
    o.result = transferred;
    return o;
  }

  std::optional<std::uint16_t> n = ByteReader(data).U16LE();
  if (!n || *n > dataLength - 2) return o;
  // The test for two bytes comes first because transferred is unsigned and transferred - 2 would
  // wrap. With dataLength 10 and 6 bytes delivered, a prefix of 9 has already failed against 8,
  // while 5 passes there and is a short answer here, being more than 4.
  if (transferred < 2 || *n > transferred - 2) {
    o.result = ChannelStatus::ShortAnswer;
    return o;
  }
  // Source and target overlap once n exceeds 2, hence memmove. The tail is not cleared: 03 00 AA
  // BB CC becomes AA BB CC BB CC, so only the first n bytes are the answer.
  std::memmove(data.data(), data.data() + 2, *n);
  o.result = std::size_t{*n};
  return o;
}

ChannelCount PassThroughSend(disk::OpenDisk* handle, ByteSpan cdb, disk::DataDirection direction,
                             std::span<std::uint8_t> buffer, std::uint16_t dataLength,
                             std::uint32_t timeoutSeconds) {
  return PassThroughExchange(handle, cdb, direction, buffer, dataLength, timeoutSeconds).result;
}

ChannelCount PassThroughIn(disk::OpenDisk* handle, ByteSpan cdb, std::span<std::uint8_t> buffer,
                           std::uint16_t dataLength, std::uint32_t timeoutSeconds) {
  return PassThroughSend(handle, cdb, disk::DataDirection::In, buffer, dataLength, timeoutSeconds);
}

ChannelCount PassThroughOut(disk::OpenDisk* handle, ByteSpan cdb, std::span<std::uint8_t> buffer,
                            std::uint16_t dataLength, std::uint32_t timeoutSeconds) {
  return PassThroughSend(handle, cdb, disk::DataDirection::Out, buffer, dataLength, timeoutSeconds);
}

}  // namespace vq::device
