#include "device/channel/find_tokens.h"

#include <algorithm>
#include <array>
#include <limits>

#include "device/channel/disk_transport.h"
#include "device/channel/token_identity.h"

namespace vq::device {
namespace {

// Whether the disk at `index` delivered INQUIRY data; the disk is closed again before the data
// is looked at.
bool Inquired(disk::DiskSet& disks, int index, std::span<std::uint8_t, kInquiryLength> inquiry) {
  DiskHandle handle = OpenDiskByIndex(disks, index);
  if (!handle) return false;
  const ChannelCount delivered = InquireDevice(handle.get(), inquiry);
  return delivered && *delivered > 0;
}

}  // namespace

std::size_t FindTokens(disk::DiskSet& disks, const disk::IdentityTags& tags,
                       std::span<std::uint16_t> list) {
  const std::size_t n =
      std::min(CountDiskDevices(disks), std::size_t{std::numeric_limits<std::uint16_t>::max()} + 1);
  std::size_t count = 0;
  for (std::size_t i = 0; i < n && count < list.size(); ++i) {
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    if (!Inquired(disks, static_cast<int>(i), inquiry)) continue;
    if (IsTokenIdentity(inquiry, tags)) list[count++] = static_cast<std::uint16_t>(i);
  }
  return count;
}

}  // namespace vq::device
