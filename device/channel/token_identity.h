// The identity test that tells a token from any other disk by its INQUIRY data.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "device/channel/channel_codes.h"
#include "platform/disk/identity_tags.h"

namespace vq::device {

using InquiryData = std::span<const std::uint8_t, kInquiryLength>;

// True when INQUIRY bytes 12-15 (the end of the vendor identification) read the vendor tag and
// bytes 28-31 (the end of the product identification) read the product tag. Each field is read
// as a text of at most four characters that a zero byte ends early, and compared with its tag
// ignoring the case of A-Z only; both texts must end together with their tags.
bool IsTokenIdentity(InquiryData inquiry, const disk::IdentityTags& tags);

// The identification texts of INQUIRY data as a person reads them, trailing blanks removed.
struct DiskIdentity {
  std::string vendor;    // bytes 8-15
  std::string product;   // bytes 16-31
  std::string revision;  // bytes 32-35
};
DiskIdentity ReadDiskIdentity(InquiryData inquiry);

}  // namespace vq::device
