#include "platform/disk/identity_tags.h"

#include "platform/settings/settings.h"

namespace vq::disk {

IdentityTags IdentityTagsFrom(const settings::Settings& s) {
  IdentityTags tags;
  tags.vendor = s.String("device.vendor_tag").value_or(kDefaultVendorTag);
  tags.product = s.String("device.product_tag").value_or(kDefaultProductTag);
  return tags;
}

IdentityTags ConfiguredIdentityTags() {
  return IdentityTagsFrom(settings::Current());
}

}  // namespace vq::disk
