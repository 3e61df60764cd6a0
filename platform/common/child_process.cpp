/*
 * Runs another program, either beside this process or in its place. Spawn joins the child to two
 * pipes and returns an object that owns our ends; Write feeds one, and ReadLine drains the other
 * through buffered_, which keeps what arrived after the last line returned. The destructor closes
 * both ends before it waits, so the child can notice and end by itself. ReplaceProcess makes no
 * child and no pipes.
 */
#include "platform/common/child_process.h"

#include <fcntl.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/common/secret.h"

extern char** environ;

namespace vq {

Result<std::unique_ptr<ChildProcess>, SpawnStatus> ChildProcess::Spawn(
    const std::filesystem::path& program, const std::vector<std::string>& args) {
  // A child that has gone must fail our writes, not end this process.
  signal(SIGPIPE, SIG_IGN);
  int toChildEnds[2], fromChildEnds[2];
  if (pipe2(toChildEnds, O_CLOEXEC) != 0) return SpawnStatus::Failed;
  // Owned at once, so each early return closes them. Index 0 is the read end, 1 the write end.
  UniqueFd toChildRead(toChildEnds[0]), toChildWrite(toChildEnds[1]);
  if (pipe2(fromChildEnds, O_CLOEXEC) != 0) return SpawnStatus::Failed;
  UniqueFd fromChildRead(fromChildEnds[0]), fromChildWrite(fromChildEnds[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves close-on-exec off on descriptors 0 and 1, so these survive into the program while
  // the originals close.
  posix_spawn_file_actions_adddup2(&actions, toChildRead.get(), 0);
  posix_spawn_file_actions_adddup2(&actions, fromChildWrite.get(), 1);
  std::vector<char*> argv;
  std::string name = program.string();
  argv.push_back(name.data());
  // argv points into these strings, so they must stay unchanged until the spawn returns. Here args
  // starts at argv[1]; in ReplaceProcess it starts at argv[0].
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, name.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The child's ends are the child's alone: our copies go now, so that its end of output is seen.
  toChildRead.reset();
  fromChildWrite.reset();
  if (rc != 0) return SpawnStatus::Failed;
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  child->pid_ = pid;
  child->in_ = std::move(toChildWrite);
  child->out_ = std::move(fromChildRead);
  return child;
}

ChildProcess::~ChildProcess() {
  CloseInput();
  out_.reset();
  // With -1, waitpid would take any child and kill would signal every process it may.
  if (pid_ <= 0) return;
  // 50 looks of 10 ms: a child that does not end at the end of its input is killed.
  for (int i = 0; i < 50; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool ChildProcess::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(in_.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    // A pipe may accept only part of the bytes; the loop goes on with the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> ChildProcess::ReadLine() {
  for (;;) {
    std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      // After "ok\nne" arrives, "ok" is returned and "ne" waits here for its newline.
      buffered_.erase(0, end + 1);
      return line;
    }
    char chunk[8192];
    ssize_t n = ::read(out_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
    WipeMemory(chunk, static_cast<std::size_t>(n));
  }
}

void ChildProcess::CloseInput() {
  in_.reset();
}

std::filesystem::path RunningProgram() {
  std::error_code ec;
  // With ec, a failure gives an empty path instead of an exception.
  return std::filesystem::read_symlink("/proc/self/exe", ec);
}

std::string ReplaceProcess(const std::filesystem::path& program,
                           const std::vector<std::string>& args) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  argv.reserve(copies.size() + 1);
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  return std::strerror(errno);
}

}  // namespace vq
