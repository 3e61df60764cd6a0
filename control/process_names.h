// The two process-wide names of the token signing path: the container name and the provider
// name. One copy per process, shared by every control object; guarded by a lock because the
// bridge calls control objects on several threads of one process.
#pragma once

#include <cstddef>
#include <string>

#include "platform/provider/provider_name.h"
#include "platform/text/bstr.h"

namespace vq::control {

// Room of each name in bytes, terminator included.
inline constexpr std::size_t kProcessNameRoom = 100;
// The provider name at module load is the token provider's.
using provider::kDefaultProviderName;

enum class [[nodiscard]] NameWrite { Written, Unchanged, TooLong };

// VQ_ContainerName's write: an empty or null string leaves the name unchanged.
NameWrite SetProcessContainerName(BSTR name);
// VQ_CSPNAME's write: a null string leaves the name as it was, an empty one empties it.
NameWrite SetProcessProviderName(BSTR name);

std::string ProcessContainerName();
std::string ProcessProviderName();

// Back to the values at module load (tests, and module detach).
void ResetProcessNames();

}  // namespace vq::control
