// UniqueFd owns one POSIX file descriptor and closes it exactly once.
#pragma once

#include "platform/common/unique_resource.h"

namespace vq {

// CloseFd closes `fd`. The descriptor is released whatever close() answers (also on EINTR), so
// there is nothing to retry and nothing for an owner's destructor to report.
void CloseFd(int fd);

using UniqueFd = UniqueResource<int, CloseFd, -1>;

}  // namespace vq
