// ExplainPfxFailure: what a friendly command finds out about a PFX file after a member failed
// with a code that covers several causes (the PFX signing members answer -2 for a file that is
// not a PFX, a wrong password and a text too large alike).
#pragma once

#include <string>

#include "apps/cli/report.h"
#include "platform/clientcrypto/pfx_check.h"

namespace vq::cli {

// Tells through `report` (Cause) that `pfx`, the file `name`, is not a PFX or that `password`
// does not open it, with what to do; false when neither is so. `facts` receives what was found.
bool ExplainPfxFailure(Reporter& report, const std::string& name, ByteSpan pfx,
                       const SecretString& password, clientcrypto::PfxFacts* facts = nullptr);

}  // namespace vq::cli
