// The seal members of token management: the seal record kept with the token's signature key pair.
// Texts are local code-page text, already tested for emptiness by the control object.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::token {

// The seal text; absent on every failure.
std::optional<std::string> ReadSeal();
// Stores `sealText` after presenting `pin`; the integer result is the iSuccess code.
int WriteSeal(std::string_view sealText, const SecretString& pin);

}  // namespace vq::token
