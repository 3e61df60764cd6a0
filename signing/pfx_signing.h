// Signing with a PFX: from a file, or from a blob already in memory.
//
// Like every signing path, each fills a signature area and answers true, or answers false for
// every failure (the member maps that to its own code). Texts are local code-page text; the text to
// sign is signed byte for byte without a terminator.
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

}  // namespace vq::signing
