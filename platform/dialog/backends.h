// The ways platform/dialog can put a question: each answers nothing when it cannot ask at all, so
// that "auto" can try the next one. Texts here are UTF-8.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "platform/dialog/dialog.h"

namespace vq::dialog::detail {

// A desktop (X11 or Wayland) session is there to show a window on.
bool DisplayAvailable();

// zenity (setting `dialog.zenity`), run without a shell; its texts are shown as they are.
std::optional<Answer> AskWithZenity(std::string_view text, std::string_view caption);

// A PIN entry that was put to the user (`asked`) ends with a PIN or with none (cancelled).
struct PinEntry {
  bool asked = false;
  std::optional<SecretString> pin;
};
PinEntry PinWithZenity(std::string_view prompt);

// The controlling terminal, /dev/tty.
std::optional<Answer> AskOnTerminal(std::string_view text, std::string_view caption);
// Whether AskOnTerminal has a terminal to put its question on.
bool TerminalAvailable();
PinEntry PinOnTerminal(std::string_view prompt);

// `dialog.answers` / `dialog.pins`, taken in order.
Answer NextScriptedAnswer();
std::optional<SecretString> NextScriptedPin();

}  // namespace vq::dialog::detail
