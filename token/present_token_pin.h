// The PIN step of the token members.
#pragma once

#include "platform/common/secret.h"
#include "token/token_step.h"

namespace vq::token {

// Presents the PIN to the token provider on a silent context; Ok when it was accepted. The
// PIN stays in force in the provider for the later contexts of the process.
TokenStep PresentTokenPin(const SecretString& pin);

}  // namespace vq::token
