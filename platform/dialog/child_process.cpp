/*
 * Starts a program with a filtered environment, exchanges text with it over one socket and reaps
 * it. Start returns an object that owns both the process and this side of the socket; Write,
 * ReadLine and CloseInput work on the socket, Wait and EndNow on the process. pid_ stays above 0
 * while there is a process to reap, and the paths that reap it set -1, so that no later signal
 * hits a process that was given the same number.
 */
#include "platform/dialog/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace vq::dialog::detail {
namespace {

// The time left in the form poll() takes. A passed deadline gives 0, which checks once without
// waiting; a negative number would wait forever. The cap of 1 << 30 ms, about 12 days, keeps the
// value within an int.
int RemainingMs(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), 1 << 30));
}

}  // namespace

std::optional<ChildProcess> ChildProcess::Start(const Options& options) {
  std::vector<std::string> argvStorage = options.argv;
  std::vector<char*> argv;
  argv.reserve(argvStorage.size() + 1);
  for (auto& a : argvStorage) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStorage;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    bool dropped = false;
    for (const std::string& prefix : options.dropPrefixes)
      dropped |= std::strncmp(*e, prefix.c_str(), prefix.size()) == 0;
    if (!dropped) envStorage.emplace_back(*e);
  }
  // Added after the filter, so an addition stays even if a dropped prefix matches it: dropping
  // "ZENITY_" and adding "ZENITY_ESC=3" leaves that one entry.
  envStorage.insert(envStorage.end(), options.addEnvironment.begin(), options.addEnvironment.end());
  std::vector<char*> env;
  env.reserve(envStorage.size() + 1);
  for (auto& e : envStorage) env.push_back(e.data());
  env.push_back(nullptr);

  // One socket pair carries both directions: unlike a pipe, a socket can be written with
  // MSG_NOSIGNAL, so a program that ended never takes this process with it through SIGPIPE.
  int pair[2] = {-1, -1};
  if (options.talk && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
    return std::nullopt;
  UniqueFd ours(pair[0]), theirs(pair[1]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.talk) {
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  // GTK's and curses' warnings are not ours to print.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  ChildProcess child;
  const int rc = posix_spawnp(&child.pid_, argv[0], &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  // If this process kept the program's end open as well, ReadLine would never see the end of the
  // stream.
  theirs.reset();
  child.fd_ = std::move(ours);
  if (rc != 0) {
    // After a failed spawn the number is unspecified, and the destructor would signal whatever it
    // names.
    child.pid_ = -1;
    return std::nullopt;
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), fd_(std::move(other.fd_)), pending_(std::move(other.pending_)) {
  other.pid_ = -1;
}

ChildProcess::~ChildProcess() {
  fd_.reset();
  if (pid_ > 0) EndNow();
  WipeMemory(pending_.data(), pending_.size());
}

// Needs pid_ above 0, since kill() takes 0 and -1 for whole sets of processes. After SIGTERM the
// program has 50 waits of 10 ms, about half a second, to leave before SIGKILL.
void ChildProcess::EndNow() {
  ::kill(pid_, SIGTERM);
  for (int i = 0; i < 50; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

ChildProcess::ReadOutcome ChildProcess::ReadLine(SecretString& line, Deadline deadline,
                                                 std::size_t maxLine) {
  line = SecretString();
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      // The part beyond the cut is dropped, not kept for the next call: with maxLine 4, "abcdef\n"
      // gives "abcd" and reading goes on after the line end.
      line.Append(std::string_view(pending_).substr(0, std::min(end, maxLine)));
      WipeMemory(pending_.data(), end + 1);
      pending_.erase(0, end + 1);
      return ReadOutcome::Line;
    }
    if (!fd_ || eof_) return ReadOutcome::End;
    pollfd p{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, RemainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return ReadOutcome::TimedOut;
    char buf[512];
    const ssize_t n = ready < 0 ? -1 : ::read(fd_.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // The end of the stream and an error count alike. A last line without a line end is still
    // handed out as a Line; the call after it gives End.
    if (n <= 0) {
      eof_ = true;
      if (!pending_.empty()) {
        line.Append(std::string_view(pending_).substr(0, maxLine));
        WipeMemory(pending_.data(), pending_.size());
        pending_.clear();
        return ReadOutcome::Line;
      }
      return ReadOutcome::End;
    }
    pending_.append(buf, static_cast<std::size_t>(n));
    WipeMemory(buf, sizeof buf);
  }
}

bool ChildProcess::Write(std::string_view text) {
  while (!text.empty() && fd_) {
    const ssize_t n = ::send(fd_.get(), text.data(), text.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  return text.empty();
}

void ChildProcess::CloseInput() {
  // Closes one direction only, so the program's remaining output can still be read.
  if (fd_) ::shutdown(fd_.get(), SHUT_WR);
}

std::optional<int> ChildProcess::Wait(Deadline deadline) {
  if (pid_ <= 0) return std::nullopt;
  for (;;) {
    int status = 0;
    const pid_t waited = ::waitpid(pid_, &status, WNOHANG);
    if (waited == pid_) {
      pid_ = -1;
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return std::nullopt;
    }
    if (waited < 0 && errno != EINTR) {
      pid_ = -1;
      return std::nullopt;
    }
    // Checked after waitpid, so a program that has already ended keeps its exit code even when the
    // deadline has passed.
    if (std::chrono::steady_clock::now() >= deadline) {
      EndNow();
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vq::dialog::detail
