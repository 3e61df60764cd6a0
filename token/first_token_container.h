// The first container of the token provider, as the PFX import and the certificate report find it
// (a token primitive: its own context, TokenStep::Failed for failure; see token_cert.h).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/common/result.h"
#include "token/token_step.h"

namespace vq::token {

// PP_ENUMCONTAINERS answers into a buffer of this size, terminator included.
inline constexpr std::size_t kContainerNameBuffer = 256;

// The name of the first container the provider enumerates; no name (and no failure) when there is
// none; Failed when the provider cannot be opened or refuses the size query.
Result<std::optional<std::string>, TokenStep> GetFirstTokenContainer();

}  // namespace vq::token
