// Questions to the local user: the yes/no question of MessageBoxA(MB_YESNO) and PIN entry.
//
// Setting `dialog.mode`:
//   auto      pinentry (setting `dialog.pinentry`, the desktop's or the terminal's, chosen by the
//             system's alternatives) when it is installed and there is a display or a terminal;
//             else zenity when a display is there; else the controlling terminal; else no answer;
//   gui       the desktop only: pinentry when a display is there, else zenity;
//   pinentry  pinentry only;      zenity  zenity only;
//   terminal  the controlling terminal (/dev/tty) only; PINs are read with echo off;
//   none      nobody is asked: every question ends without an answer;
//   scripted  `dialog.answers` ("yes" / "no") and `dialog.pins`, each taken in order, for tests;
//             a used-up list, or any other entry, is no answer. Positions last for the process
//             (see scripted.cpp), so one `vq session` can answer several questions in turn.
// Any other mode counts as none. Only the local user answers: no member argument, bridge message
// or page can. A question without an answer must be taken as No by the caller, and never be
// remembered as one: closing the question, Esc, and the time running out (setting
// `dialog.timeout_seconds`, default 60) are all no answer.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/common/secret.h"
#include "platform/dialog/question_texts.h"

namespace vq::dialog {

enum class Answer { Yes, No, NoAnswer };

// MessageBoxA(NULL, text, caption, MB_YESNO). Texts are local code-page text. Blocks until the
// user answers or the question times out.
Answer AskYesNo(std::string_view text, std::string_view caption);

// Asks for a PIN (no echo); nothing when there is no way to ask, the user cancels or the time
// runs out. The question names what the PIN unlocks, the caller (a web page's origin) and the
// purpose (caller_context.h); the PIN comes back as local text.
std::optional<SecretString> AskPin(const PinRequest& request);

// How long a question waits for its answer.
std::chrono::seconds QuestionTimeout();

// Whether a question asked now could reach anyone by the mode: a desktop to show a dialog on, or
// a controlling terminal (scripted answers count as someone). A caller whose question went
// unanswered tells by this whether nobody was there or the user said No.
bool SomeoneToAsk();

// Starts the scripted lists from their first entries again. The lists also restart by themselves
// when the settings change them; a test that installs equal settings anew calls this.
void RestartScriptedAnswers();

}  // namespace vq::dialog
