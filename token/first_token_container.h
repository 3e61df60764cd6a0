// The first container of the token provider, as the PFX import and the certificate report find it
// (a token primitive: its own context, 0 for success, 1 for failure; see token_cert.h).
#pragma once

#include <cstddef>
#include <string>

namespace vq::token {

// PP_ENUMCONTAINERS answers into a buffer of this size, terminator included.
inline constexpr std::size_t kContainerNameBuffer = 256;

// The name of the first container the provider enumerates. 0 also when there is none (`found`
// false); 1 when the provider cannot be opened or refuses the size query.
int GetFirstTokenContainer(std::string& name, bool& found);

}  // namespace vq::token
