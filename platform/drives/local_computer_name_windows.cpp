// The computer name on Windows: GetComputerNameA itself.
#include <windows.h>

#include "platform/drives/local_computer_name.h"

namespace vq::drives {

std::optional<std::string> LocalComputerName() {
  char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof buffer;
  if (!GetComputerNameA(buffer, &size) || size == 0) return std::nullopt;
  return std::string(buffer, size);
}

}  // namespace vq::drives
