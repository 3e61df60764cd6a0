// Questions on a console on Windows are not put: the message box is the way a Windows user is
// asked, and a script host's console belongs to the script.
#include "platform/dialog/backends.h"

namespace vq::dialog::detail {

bool TerminalAvailable() {
  return false;
}

std::optional<Answer> AskOnTerminal(std::string_view, std::string_view, Deadline) {
  return std::nullopt;
}

PinEntry PinOnTerminal(const PinTexts&, Deadline) {
  return {};
}

}  // namespace vq::dialog::detail
