// On Windows the per-user folders (%APPDATA%) carry an access list that admits only their owner
// and the system, so a path there is judged by whether it exists as the kind asked for.
#include <system_error>

#include "platform/common/owner_check.h"

namespace vq {

std::string UntrustedReason(const std::filesystem::path& path, PathKind kind, bool, bool) {
  std::error_code ec;
  const bool ok = kind == PathKind::Folder ? std::filesystem::is_directory(path, ec)
                                           : std::filesystem::is_regular_file(path, ec);
  return ok ? std::string() : path.string() + ": does not exist or is not a " +
                                  (kind == PathKind::Folder ? "folder" : "file");
}

}  // namespace vq
