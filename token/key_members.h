// The key-pair members of token management, on the token provider. Texts are local code-page text,
// already tested for emptiness by the control object; ResultCode answers are the iSuccess codes,
// optional texts are absent on every failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "result_codes/result_codes.h"

namespace vq::token {

std::optional<std::string> GenAndExportKey(std::string_view containerName, const SecretString& pin,
                                           std::uint32_t keySpec);
ResultCode ImportX509Cert(std::string_view certText, const SecretString& pin,
                          std::uint32_t keySpec);

}  // namespace vq::token
