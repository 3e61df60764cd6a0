// The computer name on Windows: GetComputerNameA itself.
#include <windows.h>

#include "platform/drives/computer_name.h"

namespace vq::drives {

std::optional<std::string> NetBiosName(std::string_view hostName) {
  std::string name(hostName.substr(0, hostName.find('.')));
  if (name.empty()) return std::nullopt;
  if (name.size() > kMaxComputerNameLength) name.resize(kMaxComputerNameLength);
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

std::optional<std::string> LocalComputerName() {
  char buffer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof buffer;
  if (!GetComputerNameA(buffer, &size) || size == 0) return std::nullopt;
  return std::string(buffer, size);
}

}  // namespace vq::drives
