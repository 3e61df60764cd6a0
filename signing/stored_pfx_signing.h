// Signing with a PFX kept in the local credential store (a signing path: true with the area
// filled, false for every failure; see pfx_signing.h).
#pragma once

#include <string_view>

#include "platform/common/secret.h"
#include "signing/signature_area.h"

namespace vq::signing {

// PFX kept in the local credential store under a CID (named layout).
bool SignWithStoredPFX(std::string_view text, std::string_view cid, const SecretString& password,
                       SignatureArea& area);

}  // namespace vq::signing
