// ChildProcess: a dialog program (zenity, pinentry) run for one question, without a shell, with
// deadlines on everything read from it. Whatever way the question ends, the program does not
// outlive it: the destructor ends and reaps a program that is still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/secret.h"
#include "platform/common/unique_fd.h"
#include "platform/dialog/backends.h"

namespace vq::dialog::detail {

class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;          // argv[0] is looked up on PATH
    std::vector<std::string> dropPrefixes;  // environment variables not passed on
    std::vector<std::string> addEnvironment;
    bool talk = false;  // standard input and output on pipes (else /dev/null)
  };
  // Nothing when the program cannot be started (not installed).
  static std::optional<ChildProcess> Start(const Options& options);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();

  enum class ReadOutcome { Line, End, TimedOut };
  // One line of its standard output, without the line end, into `line` (a secret: it may be a
  // PIN). Lines longer than `maxLine` bytes are cut.
  ReadOutcome ReadLine(SecretString& line, Deadline deadline, std::size_t maxLine = 4096);
  bool Write(std::string_view text);
  // Closes its standard input, so that it sees the end of the conversation.
  void CloseInput();
  // Its exit code, or nothing when it was ended by a signal or had to be ended at `deadline`.
  std::optional<int> Wait(Deadline deadline);

 private:
  ChildProcess() = default;
  void EndNow();
  pid_t pid_ = -1;
  UniqueFd fd_;  // its standard input and output
  bool eof_ = false;
  std::string pending_;
};

}  // namespace vq::dialog::detail
