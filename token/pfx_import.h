// The token side of a PFX import.
#pragma once

#include "platform/common/bytes.h"

namespace vq::token {

// ImportTokenKeyBlob: asks before the token's first container is replaced (a question without an
// answer counts as No), deletes that container, creates the default container anew and imports
// the PRIVATEKEYBLOB into it, not exportable. 0 done, -1 the user declined (the token is
// untouched), 1 any failure.
int ImportTokenKeyBlob(ByteSpan blob);

}  // namespace vq::token
