/*
 * Turns the system's host name into the computer name.
 */
#include "platform/drives/local_computer_name.h"

#include <unistd.h>

#include <array>
#include <climits>

#include "platform/drives/computer_name.h"

namespace vq::drives {

std::optional<std::string> LocalComputerName() {
  std::array<char, HOST_NAME_MAX + 1> buf{};
  // The last byte stays zero, so the text is terminated.
  if (gethostname(buf.data(), buf.size() - 1) != 0) return std::nullopt;
  return NetBiosName(buf.data());
}

}  // namespace vq::drives
