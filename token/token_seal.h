// The seal record kept on the token (a token primitive: its own context, TokenStep::Ok for
// success, TokenStep::Failed for failure; see token_cert.h).
#pragma once

#include "platform/common/bytes.h"
#include "token/token_step.h"

namespace vq::token {

// Stores the seal record with the signature key pair of the default container, in place of any
// earlier one; the record's length goes to the provider as the flags value. A record longer than
// 0xFFFF bytes is refused (its length would not fit those 16 bits).
TokenStep WriteTokenSeal(ByteSpan record);

}  // namespace vq::token
