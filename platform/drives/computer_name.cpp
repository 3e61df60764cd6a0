#include "platform/drives/computer_name.h"

namespace vq::drives {

std::optional<std::string> NetBiosName(std::string_view hostName) {
  std::string name(hostName.substr(0, hostName.find('.')));
  if (name.empty()) return std::nullopt;
  if (name.size() > kMaxComputerNameLength) name.resize(kMaxComputerNameLength);
  // Host names are ASCII (RFC 1123); any other byte is left as it is rather than guessed at.
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

}  // namespace vq::drives
