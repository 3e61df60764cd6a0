// StatusOfLastError: the provider Status that the calling thread's last CryptoAPI error stands
// for. Windows build only.
#pragma once

#include "platform/provider/status.h"

namespace vq::provider::detail {

Status StatusOfLastError();

}  // namespace vq::provider::detail
