// pinentry is GnuPG's program for Linux desktops and terminals; on Windows the message box is
// the way to ask, and the token's provider asks for its PIN itself.
#include "platform/dialog/backends.h"

namespace vq::dialog::detail {

std::optional<Answer> AskWithPinentry(std::string_view, std::string_view, Deadline) {
  return std::nullopt;
}

PinEntry PinWithPinentry(const PinTexts&, Deadline) {
  return {};
}

}  // namespace vq::dialog::detail
