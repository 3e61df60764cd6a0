// FindTokens: the tokens among the present disks, by their INQUIRY identity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/disk/disk_set.h"
#include "platform/disk/identity_tags.h"

namespace vq::device {

// Opens every present disk in index order, sends it one INQUIRY, closes it at once, and lists
// the index of each disk that passes the identity test, lowest first. A disk that cannot be
// opened, or whose INQUIRY fails or delivers nothing, is skipped. Discovery stops once `list` is
// full, and indices beyond 65535 (which a 16-bit entry cannot hold) are not examined; the count
// returned is the number listed (0 when there is none: a disk that cannot be asked is no
// failure of the search). No device stays open.
[[nodiscard]] std::size_t FindTokens(disk::DiskSet& disks, const disk::IdentityTags& tags,
                                     std::span<std::uint16_t> list);

}  // namespace vq::device
