// The four signing paths. Each fills a signature area and answers true, or answers false for
// every failure (the member maps that to its own code). Texts are local code-page text; the
// text to sign is signed byte for byte without a terminator.
#pragma once

#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"
#include "signing/signature_area.h"

namespace vq::signing {

// PFX file named by path (named layout).
bool SignWithPFXFile(std::string_view text, std::string_view path, const SecretString& password,
                     SignatureArea& area);

// PFX blob (named layout); the common tail of the file and the stored path.
bool SignWithPFXBlob(std::string_view text, ByteSpan blob, const SecretString& password,
                     SignatureArea& area);

// PFX kept in the local credential store under a CID (named layout).
bool SignWithStoredPFX(std::string_view text, std::string_view cid, const SecretString& password,
                       SignatureArea& area);

// Certificate and key of the token provider (named layout). `containerName` and `providerName`
// are the process-wide names; an empty container name means the provider's default container.
bool SignWithToken(std::string_view text, std::string_view containerName,
                   std::string_view providerName, SignatureArea& area);

// First certificate of the personal store whose issuer holds the fixed issuer text and whose
// subject carries this machine's identity (bare layout).
bool SignWithStoreCert(std::string_view text, SignatureArea& area);

}  // namespace vq::signing
