#include "platform/dialog/dialog.h"

#include <string>

#include "platform/dialog/backends.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::dialog {
namespace {

enum class Mode { Auto, Gui, Terminal, None, Scripted };

// An unknown mode asks nobody: a mistyped setting must never turn into a silent "yes".
Mode CurrentMode() {
  const std::string mode = settings::Current().String("dialog.mode").value_or("auto");
  if (mode == "auto") return Mode::Auto;
  if (mode == "gui") return Mode::Gui;
  if (mode == "terminal") return Mode::Terminal;
  if (mode == "scripted") return Mode::Scripted;
  return Mode::None;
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

}  // namespace

Answer AskYesNo(std::string_view text, std::string_view caption) {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return detail::NextScriptedAnswer();
  if (mode == Mode::None) return Answer::NoAnswer;
  const std::string t = ToUtf8(text), c = ToUtf8(caption);
  std::optional<Answer> answer;
  if (mode == Mode::Gui || (mode == Mode::Auto && detail::DisplayAvailable()))
    answer = detail::AskWithZenity(t, c);
  if (!answer && (mode == Mode::Terminal || mode == Mode::Auto))
    answer = detail::AskOnTerminal(t, c);
  return answer.value_or(Answer::NoAnswer);
}

std::optional<SecretString> AskPin(std::string_view prompt) {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return detail::NextScriptedPin();
  if (mode == Mode::None) return std::nullopt;
  const std::string p = ToUtf8(prompt);
  detail::PinEntry entry;
  if (mode == Mode::Gui || (mode == Mode::Auto && detail::DisplayAvailable()))
    entry = detail::PinWithZenity(p);
  if (!entry.asked && (mode == Mode::Terminal || mode == Mode::Auto))
    entry = detail::PinOnTerminal(p);
  if (!entry.pin) return std::nullopt;
  return PinToLocal(std::move(*entry.pin));
}

bool SomeoneToAsk() {
  const Mode mode = CurrentMode();
  if (mode == Mode::Scripted) return true;
  if (mode == Mode::None) return false;
  if ((mode == Mode::Gui || mode == Mode::Auto) && detail::DisplayAvailable()) return true;
  return (mode == Mode::Terminal || mode == Mode::Auto) && detail::TerminalAvailable();
}

}  // namespace vq::dialog
