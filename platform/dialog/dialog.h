// Questions to the local user: the yes/no question of MessageBoxA(MB_YESNO) and PIN entry.
//
// Setting `dialog.mode`:
//   auto      a desktop dialog when a display is there (zenity), else the controlling terminal
//             when the process has one, else no answer;
//   gui       the desktop dialog only (program: setting `dialog.zenity`);
//   terminal  the controlling terminal (/dev/tty) only; PINs are read with echo off;
//   none      nobody is asked: every question ends without an answer;
//   scripted  `dialog.answers` ("yes" / "no") and `dialog.pins`, each taken in order, for tests;
//             a used-up list, or any other entry, is no answer. Positions last for the process
//             (see scripted.cpp), so one `vq session` can answer several questions in turn.
// Any other mode counts as none. Only the local user answers: no member argument, bridge message
// or page can. A question without an answer must be taken as No by the caller.
#pragma once

#include <optional>
#include <string_view>

#include "platform/common/secret.h"

namespace vq::dialog {

enum class Answer { Yes, No, NoAnswer };

// MessageBoxA(NULL, text, caption, MB_YESNO). Texts are local code-page text. Blocks until the
// user answers.
Answer AskYesNo(std::string_view text, std::string_view caption);

// Asks for a PIN (no echo); nothing when there is no way to ask or the user cancels. The prompt
// is local text, and so is the PIN.
std::optional<SecretString> AskPin(std::string_view prompt);

// Whether a question asked now could reach anyone by the mode: a desktop to show a dialog on, or
// a controlling terminal (scripted answers count as someone). A caller whose question went
// unanswered tells by this whether nobody was there or the user said No.
bool SomeoneToAsk();

// Starts the scripted lists from their first entries again. The lists also restart by themselves
// when the settings change them; a test that installs equal settings anew calls this.
void RestartScriptedAnswers();

}  // namespace vq::dialog
