// VQModifyKeyPass: the token PIN changed through the token provider.
#pragma once

#include "platform/common/secret.h"

namespace vq::token {

// The PIN change; the integer result is the iSuccess code.
int ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin);

}  // namespace vq::token
