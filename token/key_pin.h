// VQModifyKeyPass: the token PIN changed through the token provider.
#pragma once

#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::token {

// The PIN change; the answer is the iSuccess code.
ResultCode ModifyKeyPass(const SecretString& oldPin, const SecretString& newPin);

}  // namespace vq::token
