// Questions on a console on Windows are not put: the message box is the way a Windows user is
// asked, and a script host's console belongs to the script.
#include "platform/dialog/backends.h"

namespace vq::dialog::detail {

std::optional<Answer> AskOnTerminal(std::string_view, std::string_view) {
  return std::nullopt;
}

PinEntry PinOnTerminal(std::string_view) {
  return {};
}

}  // namespace vq::dialog::detail
