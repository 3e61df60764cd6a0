#include "platform/dialog/dialog.h"

namespace vq::dialog {

Answer AskYesNo(std::string_view, std::string_view) { return Answer::NoAnswer; }
std::optional<SecretString> AskPin(std::string_view) { return std::nullopt; }

}  // namespace vq::dialog
