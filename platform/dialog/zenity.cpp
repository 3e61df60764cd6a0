// Desktop questions through zenity. The program is run with posix_spawnp and an argument vector,
// never through a shell, and with --no-markup (questions) or only as a window title (PINs), so no
// text is ever taken as markup, an escape or an option.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/unique_fd.h"
#include "platform/dialog/backends.h"
#include "platform/settings/settings.h"

extern char** environ;

namespace vq::dialog::detail {
namespace {

// zenity takes its exit codes from ZENITY_OK, ZENITY_CANCEL ... when they are set; drop them so
// that 0 always means Yes and 1 No.
std::vector<char*> ChildEnvironment() {
  std::vector<char*> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, "ZENITY_", 7) != 0) env.push_back(*e);
  env.push_back(nullptr);
  return env;
}

struct Outcome {
  bool started = false;
  int exitCode = -1;  // -1: killed by a signal or lost
};

// Runs zenity with `args`; its standard output goes to `out` when given, else nowhere.
Outcome RunZenity(const std::vector<std::string>& args, SecretString* out) {
  Outcome result;
  const std::string program = settings::Current().String("dialog.zenity").value_or("zenity");
  std::vector<std::string> argv_storage = {program};
  argv_storage.insert(argv_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_storage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env = ChildEnvironment();

  int pipeFds[2] = {-1, -1};
  if (out != nullptr && ::pipe2(pipeFds, O_CLOEXEC) != 0) return result;
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // GTK's warnings are not ours to print.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return result;
  result.started = true;
  writeEnd.reset();

  if (out != nullptr) {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(readEnd.get(), buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      out->Append(std::string_view(buf, static_cast<std::size_t>(n)));
    }
    WipeMemory(buf, sizeof buf);
  }
  int status = 0;
  pid_t waited;
  do {
    waited = ::waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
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

std::optional<Answer> AskWithZenity(std::string_view text, std::string_view caption) {
  Outcome o = RunZenity({"--question", "--no-markup", "--title=" + std::string(caption),
                         "--text=" + std::string(text)},
                        nullptr);
  if (!o.started) return std::nullopt;
  if (o.exitCode == 0) return Answer::Yes;
  if (o.exitCode == 1) return Answer::No;  // No, or the window was closed
  return Answer::NoAnswer;
}

PinEntry PinWithZenity(std::string_view prompt) {
  PinEntry entry;
  SecretString out;
  Outcome o = RunZenity({"--password", "--title=" + std::string(prompt)}, &out);
  entry.asked = o.started;
  if (o.exitCode != 0) return entry;
  std::string_view v = out.view();
  if (!v.empty() && v.back() == '\n') v.remove_suffix(1);
  if (v.empty()) return entry;
  entry.pin = SecretString(v);
  return entry;
}

}  // namespace vq::dialog::detail
