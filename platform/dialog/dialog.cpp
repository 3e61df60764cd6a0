/*
 * Turns a question into calls to the backends that the mode setting allows, one after the other.
 * CurrentMode reads the setting afresh for each question, PlanFor turns it into a plan, and
 * AskYesNo and AskPin go down the plan until a backend has put the question to the user. Scripted
 * mode branches off before any plan is made. Texts go to the backends as UTF-8, and a typed PIN is
 * converted back to local text on its way out.
 */
#include "platform/dialog/dialog.h"

#include <string>

#include "platform/dialog/backends.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::dialog {
namespace {

enum class Mode { Auto, Gui, Pinentry, Zenity, Terminal, None, Scripted };

// An unknown mode asks nobody: a mistyped setting must never turn into a silent "yes".
Mode CurrentMode() {
  const std::string mode = settings::Current().String("dialog.mode").value_or("auto");
  if (mode == "auto") return Mode::Auto;
  if (mode == "gui") return Mode::Gui;
  if (mode == "pinentry") return Mode::Pinentry;
  if (mode == "zenity") return Mode::Zenity;
  if (mode == "terminal") return Mode::Terminal;
  if (mode == "scripted") return Mode::Scripted;
  return Mode::None;
}

// Which backends a mode tries, in order.
struct Plan {
  bool pinentry = false, zenity = false, terminal = false;
};
// In Auto with a display all three backends are planned; with only a terminal, pinentry and the
// terminal. Gui plans zenity even without a display, where it can fail to start. The default case
// covers None, whose empty plan asks nobody.
Plan PlanFor(Mode mode) {
  const bool display = detail::DisplayAvailable();
  switch (mode) {
    case Mode::Auto:
      return {display || detail::TerminalAvailable(), display, true};
    case Mode::Gui:
      return {display, true, false};
    case Mode::Pinentry:
      return {true, false, false};
    case Mode::Zenity:
      return {false, true, false};
    case Mode::Terminal:
      return {false, false, true};
    default:
      return {};
  }
}

std::string ToUtf8(std::string_view local) {
  const std::string cp = text::LocalCodePage();
  return text::Recode(local, cp.c_str(), "UTF-8");
}

// A PIN typed as UTF-8, as local text, without leaving a copy that is not wiped.
SecretString PinToLocal(SecretString utf8) {
  if (text::LocalCodePage() == "UTF-8") return utf8;
  std::u16string wide = text::Utf8ToWide(utf8.view());
  SecretString local = text::WideToLocalSecret(wide);
  WipeMemory(wide.data(), wide.size() * sizeof(char16_t));
  return local;
}

detail::Deadline NewDeadline() {
  return std::chrono::steady_clock::now() + QuestionTimeout();
}

}  // namespace

std::chrono::seconds QuestionTimeout() {
  constexpr std::chrono::seconds kDefault{60};
  auto seconds = settings::Current().Integer("dialog.timeout_seconds");
  // Only 1 to 86400 seconds are accepted; 0, -5 or 86401 give the default of 60.
  if (!seconds || *seconds < 1 || *seconds > 24L * 3600) return kDefault;
  return std::chrono::seconds(*seconds);
}

Answer AskYesNo(std::string_view text, std::string_view caption) {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return detail::NextScriptedAnswer();
  const Plan plan = PlanFor(mode);
  const std::string t = ToUtf8(text), c = ToUtf8(caption);
  // Taken once for the whole plan, so a fallback gets only the time that is left, not a new full
  // period.
  const detail::Deadline deadline = NewDeadline();
  std::optional<Answer> answer;
  // An empty result means that the backend could not ask, and the next one is tried. NoAnswer is a
  // result like Yes and No: a question the user closed is not put again elsewhere.
  if (plan.pinentry) answer = detail::AskWithPinentry(t, c, deadline);
  if (!answer && plan.zenity) answer = detail::AskWithZenity(t, c, deadline);
  if (!answer && plan.terminal) answer = detail::AskOnTerminal(t, c, deadline);
  return answer.value_or(Answer::NoAnswer);
}

std::optional<SecretString> AskPin(const PinRequest& request) {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return detail::NextScriptedPin();
  const Plan plan = PlanFor(mode);
  const PinTexts texts = PinQuestionTexts(request);
  const detail::Deadline deadline = NewDeadline();
  detail::PinEntry entry;
  if (plan.pinentry) entry = detail::PinWithPinentry(texts, deadline);
  // Goes by `asked`, not by `pin`: a cancelled entry has asked and brought no PIN, and must not
  // open a second dialog.
  if (!entry.asked && plan.zenity) entry = detail::PinWithZenity(texts, deadline);
  if (!entry.asked && plan.terminal) entry = detail::PinOnTerminal(texts, deadline);
  if (!entry.pin) return std::nullopt;
  return PinToLocal(std::move(*entry.pin));
}

bool SomeoneToAsk() {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return true;
  const Plan plan = PlanFor(mode);
  // The plan alone is not enough: Auto, for one, plans the terminal even when there is none.
  const bool display = detail::DisplayAvailable(), terminal = detail::TerminalAvailable();
  // pinentry also asks on a terminal; zenity needs the desktop.
  return (plan.pinentry && (display || terminal)) || (plan.zenity && display) ||
         (plan.terminal && terminal);
}

}  // namespace vq::dialog
