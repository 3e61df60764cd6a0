// VQImportPFX: the private key and certificate of a PFX moved into the token's signature key pair.
#pragma once

#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::token {

// VQImportPFX. `pfxText` is local code-page text, already tested for emptiness by the control
// object; `keyPass` empty: the PIN step is skipped. The answer is the iSuccess code.
ResultCode ImportPFX(std::string_view pfxText, const SecretU16& passWide,
                     const SecretString& passLocal, const SecretString& keyPass);

// ImportTokenKeyBlob: asks before the token's first container is replaced (a question without an
// answer counts as No), deletes that container, creates the default container anew and imports
// the PRIVATEKEYBLOB into it, not exportable.
enum class [[nodiscard]] KeyBlobImport {
  Ok = 0,
  Declined = -1,  // the user declined; the token is untouched
  Failed = 1,     // any failure
};
KeyBlobImport ImportTokenKeyBlob(ByteSpan blob);

}  // namespace vq::token
