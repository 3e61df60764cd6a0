#include "device/channel/find_tokens.h"

#include <algorithm>
#include <array>
#include <limits>

#include "device/channel/disk_transport.h"
#include "device/channel/token_identity.h"

namespace vq::device {

int FindTokens(disk::DiskSet& disks, const disk::IdentityTags& tags,
               std::span<std::uint16_t> list) {
  const int n = std::min(CountDiskDevices(disks), std::numeric_limits<std::uint16_t>::max() + 1);
  std::size_t count = 0;
  for (int i = 0; i < n && count < list.size(); ++i) {
    std::array<std::uint8_t, kInquiryLength> inquiry{};
    int r;
    {
      DiskHandle handle = OpenDiskByIndex(disks, i);
      if (!handle) continue;
      r = InquireDevice(handle.get(), inquiry);
    }  // closed before the answer is looked at
    if (r <= 0) continue;
    if (IsTokenIdentity(inquiry, tags)) list[count++] = static_cast<std::uint16_t>(i);
  }
  return static_cast<int>(count);
}

}  // namespace vq::device
