// The seal record kept on the token (a token primitive: its own context, 0 for success, 1 for
// failure; see token_cert.h).
#pragma once

#include "platform/common/bytes.h"

namespace vq::token {

// Stores the seal record with the signature key pair of the default container, in place of any
// earlier one; the record's length goes to the provider as the flags value. A record longer than
// 0xFFFF bytes is refused (its length would not fit those 16 bits).
int WriteTokenSeal(ByteSpan record);

}  // namespace vq::token
