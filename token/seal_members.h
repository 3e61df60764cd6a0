// The seal members of token management: the seal record kept with the token's signature key pair.
// Texts are local code-page text, already tested for emptiness by the control object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::token {

// The seal text; absent on every failure.
std::optional<std::string> ReadSeal();
// Stores `sealText` after presenting `pin`; the answer is the iSuccess code.
ResultCode WriteSeal(std::string_view sealText, const SecretString& pin);

}  // namespace vq::token
