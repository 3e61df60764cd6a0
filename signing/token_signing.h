// Signing with the token (a signing path: true with the area filled, false for every failure; see
// pfx_signing.h).
#pragma once

#include <string_view>

#include "signing/signature_area.h"

namespace vq::signing {

// Certificate and key of the token provider (named layout). `containerName` and `providerName`
// are the process-wide names; an empty container name means the provider's default container.
bool SignWithToken(std::string_view text, std::string_view containerName,
                   std::string_view providerName, SignatureArea& area);

}  // namespace vq::signing
