// The ways platform/dialog can put a question: each answers nothing when it cannot ask at all, so
// that the next one can be tried. Texts here are UTF-8. Every backend gives up at `deadline` and
// then answers NoAnswer (or no PIN), as when the person closed the question.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/secret.h"
#include "platform/dialog/dialog.h"
#include "platform/dialog/question_texts.h"

namespace vq::dialog::detail {

using Deadline = std::chrono::steady_clock::time_point;

// A desktop (X11 or Wayland) session is there to show a window on.
bool DisplayAvailable();
// The process has a controlling terminal to ask on.
bool TerminalAvailable();

// A PIN entry that was put to the user (`asked`) ends with a PIN or with none (cancelled, closed,
// timed out).
struct PinEntry {
  bool asked = false;
  std::optional<SecretString> pin;
};

// pinentry (setting `dialog.pinentry`), spoken to in the Assuan protocol.
std::optional<Answer> AskWithPinentry(std::string_view text, std::string_view caption,
                                      Deadline deadline);
PinEntry PinWithPinentry(const PinTexts& texts, Deadline deadline);

// zenity (setting `dialog.zenity`), run without a shell; its texts are shown as they are.
std::optional<Answer> AskWithZenity(std::string_view text, std::string_view caption,
                                    Deadline deadline);
PinEntry PinWithZenity(const PinTexts& texts, Deadline deadline);

// The controlling terminal, /dev/tty.
std::optional<Answer> AskOnTerminal(std::string_view text, std::string_view caption,
                                    Deadline deadline);
PinEntry PinOnTerminal(const PinTexts& texts, Deadline deadline);

// `dialog.answers` / `dialog.pins`, taken in order.
Answer NextScriptedAnswer();
std::optional<SecretString> NextScriptedPin();

}  // namespace vq::dialog::detail
