// Desktop questions through zenity. The program is run without a shell and with --no-markup, so
// no text is ever taken as markup, an escape or an option.
//
// zenity gives the same exit code (1) for the No button and for a window closed with Esc or its
// close button unless ZENITY_ESC says otherwise; it is set to a code of its own, because a
// closed question is no answer, never a No.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dialog/backends.h"
#include "platform/dialog/child_process.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::dialog::detail {
namespace {

constexpr int kClosed = 3;  // ZENITY_ESC, set below

struct Outcome {
  bool started = false;
  std::optional<int> exitCode;  // nothing: killed, or ended at the deadline
};

// zenity's own --timeout closes the window in time; the deadline (a little later) ends a zenity
// that hangs all the same.
long long SecondsLeft(Deadline deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  return std::max<long long>(1, left.count());
}

Outcome RunZenity(std::vector<std::string> args, Deadline deadline, SecretString* out) {
  Outcome result;
  const std::string program = settings::Current().String("dialog.zenity").value_or("zenity");
  args.insert(args.begin(), program);
  args.push_back("--timeout=" + std::to_string(SecondsLeft(deadline)));
  // zenity takes its exit codes from ZENITY_OK, ZENITY_CANCEL ... (and the older DIALOG_ ...)
  // when they are set; only ours count, so that 0 always means Yes and 1 No.
  auto child = ChildProcess::Start({.argv = std::move(args),
                                    .dropPrefixes = {"ZENITY_", "DIALOG_"},
                                    .addEnvironment = {"ZENITY_ESC=" + std::to_string(kClosed)},
                                    .talk = out != nullptr});
  if (!child) return result;
  result.started = true;
  const Deadline hard = deadline + std::chrono::seconds(2);
  if (out != nullptr) {
    SecretString line;
    if (child->ReadLine(line, hard, 1024) == ChildProcess::ReadOutcome::Line)
      *out = std::move(line);
  }
  result.exitCode = child->Wait(hard);
  return result;
}

}  // namespace

bool DisplayAvailable() {
  for (const char* var : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && *v != '\0') return true;
  }
  return false;
}

std::optional<Answer> AskWithZenity(std::string_view text, std::string_view caption,
                                    Deadline deadline) {
  Outcome o = RunZenity({"--question", "--no-markup", "--title=" + std::string(caption),
                         "--text=" + std::string(text), "--ok-label=" + std::string(text::Tr(kYes)),
                         "--cancel-label=" + std::string(text::Tr(kNo))},
                        deadline, nullptr);
  if (!o.started) return std::nullopt;
  if (o.exitCode == 0) return Answer::Yes;
  if (o.exitCode == 1) return Answer::No;
  return Answer::NoAnswer;  // closed (kClosed), timed out (zenity exits with 5), failed or killed
}

PinEntry PinWithZenity(const PinTexts& texts, Deadline deadline) {
  PinEntry entry;
  SecretString out;
  // --password shows no text of its own; --entry --hide-text shows the description above the
  // field, so the person sees who asks and what for.
  Outcome o = RunZenity({"--entry", "--hide-text", "--title=" + texts.title,
                         "--text=" + texts.description + "\n\n" + texts.prompt},
                        deadline, &out);
  entry.asked = o.started;
  if (o.exitCode != 0) return entry;
  if (out.empty()) return entry;
  entry.pin = std::move(out);
  return entry;
}

}  // namespace vq::dialog::detail
