// The PIN step of the token members.
#pragma once

#include "platform/common/secret.h"

namespace vq::token {

// Presents the PIN to the token provider on a silent context; 0 when it was accepted, else 1. The
// PIN stays in force in the provider for the later contexts of the process.
int PresentTokenPin(const SecretString& pin);

}  // namespace vq::token
