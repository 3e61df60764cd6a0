// A key pair generated on the token (a token primitive: its own context, 0 for success, 1 for
// failure; see token_cert.h).
#pragma once

#include <cstdint>
#include <string_view>

namespace vq::token {

// Creates the container (CRYPT_NEWKEYSET: fails when it exists) and has the token generate a
// 1024-bit RSA key pair of `keySpec` in it, not exportable.
int GenTokenKeyPair(std::string_view containerName, std::uint32_t keySpec);

}  // namespace vq::token
