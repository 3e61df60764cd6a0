// ChildProcess: a program started with pipes on its standard input and output, for line
// protocols with a helper process (the bridge's worker process of each origin).
//
// The program gets an argument vector (no shell), this process's environment, and its standard
// error. The pipes are close-on-exec here, so no other child inherits them. Dropping the object
// closes the child's input, waits a moment for it to end and then kills it. Spawning sets SIGPIPE
// to be ignored in this process, so that writing to a child that has gone fails instead.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/common/result.h"
#include "platform/common/unique_fd.h"

namespace vq {

enum class SpawnStatus { Ok, Failed };

// ReplaceProcess: runs `program` with `args` (args[0] included) in place of this process: same
// process id, descriptors and environment. Returns only when that failed, with the reason.
std::string ReplaceProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args);

class ChildProcess {
 public:
  static Result<std::unique_ptr<ChildProcess>, SpawnStatus> Spawn(
      const std::filesystem::path& program, const std::vector<std::string>& args);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Writes all of `bytes` to the child's input; false when the child has gone.
  bool Write(std::string_view bytes);
  // The next line of the child's output without its newline; nothing at its end. The buffer
  // that held it is wiped (lines may carry secrets).
  std::optional<std::string> ReadLine();
  // Closes the child's input: it sees the end of its input.
  void CloseInput();
  pid_t pid() const { return pid_; }

 private:
  ChildProcess() = default;
  pid_t pid_ = -1;
  UniqueFd in_;   // our end of the child's standard input
  UniqueFd out_;  // our end of the child's standard output
  std::string buffered_;
};

// The program this process runs (to start another instance of it).
std::filesystem::path RunningProgram();

}  // namespace vq
