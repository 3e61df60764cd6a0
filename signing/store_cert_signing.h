// Signing with a certificate of the personal store (a signing path: true with the area filled,
// false for every failure; see pfx_signing.h).
#pragma once

#include <string_view>

#include "signing/signature_area.h"

namespace vq::signing {

// First certificate of the personal store whose issuer holds the fixed issuer text and whose
// subject carries this machine's identity (bare layout).
bool SignWithStoreCert(std::string_view text, SignatureArea& area);

}  // namespace vq::signing
