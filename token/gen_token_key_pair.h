// A key pair generated on the token (a token primitive: its own context, TokenStep::Ok
// for success, TokenStep::Failed for failure; see token_cert.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "token/token_step.h"

namespace vq::token {

// Creates the container (CRYPT_NEWKEYSET: fails when it exists) and has the token generate a
// 1024-bit RSA key pair of `keySpec` in it, not exportable.
TokenStep GenTokenKeyPair(std::string_view containerName, std::uint32_t keySpec);

}  // namespace vq::token
