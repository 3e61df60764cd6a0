// IdentityTags: the two four-character texts by which a token's INQUIRY data name it.
//
// Settings `device.vendor_tag` (default "BELM") and `device.product_tag` (default "VELN"): the
// last four characters of the vendor identification (INQUIRY bytes 12-15) and of the product
// identification (bytes 28-31) that the token's firmware reports. The discovery of the token
// channel tests for them, and the emulated token reports them.
#pragma once

#include <string>

#include "platform/settings/settings.h"

namespace vq::disk {

inline constexpr char kDefaultVendorTag[] = "BELM";
inline constexpr char kDefaultProductTag[] = "VELN";

struct IdentityTags {
  std::string vendor = kDefaultVendorTag;
  std::string product = kDefaultProductTag;
};

// The tags of `s`, and of the current settings.
IdentityTags IdentityTagsFrom(const settings::Settings& s);
IdentityTags ConfiguredIdentityTags();

}  // namespace vq::disk
