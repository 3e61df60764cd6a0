// Scripted answers for tests: `dialog.answers` and `dialog.pins` are used in order, each list from
// its own position. The positions belong to the process: every process (each `vq call`, each
// `vq session`, each test program) starts both lists from their first entries, and one process
// goes on where it left off, so a `vq session` can script a whole conversation. A changed list
// (other settings) starts from its first entry again.
#include <mutex>
#include <string>
#include <vector>

#include "platform/dialog/backends.h"
#include "platform/settings/settings.h"

namespace vq::dialog {
namespace detail {
namespace {

struct Script {
  const settings::Settings* source = nullptr;
  std::vector<std::string> entries;
  std::size_t next = 0;

  // The next entry, or none when the list is used up.
  std::optional<std::string> Take(const char* key) {
    const settings::Settings& current = settings::Current();
    std::vector<std::string> list = current.Strings(key).value_or(std::vector<std::string>{});
    if (&current != source || list != entries) {
      source = &current;
      entries = std::move(list);
      next = 0;
    }
    if (next >= entries.size()) return std::nullopt;
    return entries[next++];
  }
};

std::mutex& ScriptMutex() {
  static std::mutex m;
  return m;
}
Script& Answers() {
  static Script s;
  return s;
}
Script& Pins() {
  static Script s;
  return s;
}

}  // namespace

Answer NextScriptedAnswer() {
  std::lock_guard lock(ScriptMutex());
  auto entry = Answers().Take("dialog.answers");
  if (!entry) return Answer::NoAnswer;
  if (*entry == "yes") return Answer::Yes;
  if (*entry == "no") return Answer::No;
  return Answer::NoAnswer;  // anything else stands for a dialog that was never answered
}

std::optional<SecretString> NextScriptedPin() {
  std::lock_guard lock(ScriptMutex());
  auto entry = Pins().Take("dialog.pins");
  if (!entry) return std::nullopt;
  SecretString pin(*entry);
  WipeMemory(entry->data(), entry->size());
  return pin;
}

}  // namespace detail

void RestartScriptedAnswers() {
  std::lock_guard lock(detail::ScriptMutex());
  detail::Answers() = {};
  detail::Pins() = {};
}

}  // namespace vq::dialog
