// The token side of a PFX import.
#pragma once

#include "platform/common/bytes.h"

namespace vq::token {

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
