// The key-pair members of token management, on the token provider. Texts are local code-page text,
// already tested for emptiness by the control object; integer results are the iSuccess codes,
// optional texts are absent on every failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::token {

std::optional<std::string> GenAndExportKey(std::string_view containerName, const SecretString& pin,
                                           std::uint32_t keySpec);
int ImportX509Cert(std::string_view certText, const SecretString& pin, std::uint32_t keySpec);

}  // namespace vq::token
