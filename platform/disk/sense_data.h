// ParseSense: the sense key, ASC and ASCQ of the sense data a device returned with CHECK
// CONDITION, in either of the two formats of SPC (fixed 0x70/0x71, descriptor 0x72/0x73).
#pragma once

#include <optional>

#include "platform/common/bytes.h"
#include "platform/disk/disk_set.h"

namespace vq::disk {

// Nothing when the bytes are too few or of no known response code.
std::optional<SenseCode> ParseSense(ByteSpan sense);

}  // namespace vq::disk
