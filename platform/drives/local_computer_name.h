// This machine's computer name as GetComputerNameA gives it, from each system's own source.
#pragma once

#include <optional>
#include <string>

namespace vq::drives {

// Linux: NetBiosName of the host name (gethostname); Windows: GetComputerNameA. Nothing when
// there is none.
std::optional<std::string> LocalComputerName();

}  // namespace vq::drives
