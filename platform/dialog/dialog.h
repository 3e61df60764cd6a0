// Questions to the local user: the yes/no question of MessageBoxA(MB_YESNO) and PIN entry.
//
// Setting `dialog.mode`: auto (a desktop dialog when a display is there, else the terminal when
// the process has one, else no answer) | gui | terminal | none | scripted (`dialog.answers` and
// `dialog.pins`, used in order, for tests; an exhausted list is no answer).
// Only the local user answers: no member argument, bridge message or page can.
#pragma once

#include <optional>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::dialog {

enum class Answer { Yes, No, NoAnswer };

// MessageBoxA(NULL, text, caption, MB_YESNO). Texts are local code-page text.
Answer AskYesNo(std::string_view text, std::string_view caption);

// Asks for a PIN (no echo); nothing when there is no way to ask or the user cancels.
std::optional<SecretString> AskPin(std::string_view prompt);

}  // namespace vq::dialog
