/*
 * Carries text lines from a writer to a reader over a stream socket pair whose writing end is
 * found by its number in the environment. Start publishes that number, FromEnvironment turns it
 * back into a descriptor, WriteLine sends newline-terminated bytes and ReadLine cuts the byte
 * stream into lines again. Start has to run before FromEnvironment, and CloseWriter before
 * ReadLine can report the end, since the listener itself holds the writing end open.
 */
#include "platform/disk/progress_channel.h"

#include <fcntl.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv and unsetenv are POSIX's
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <utility>

namespace vq::disk {

std::optional<ProgressWriter> ProgressWriter::FromEnvironment() {
  const char* value = ::getenv(kProgressFdVariable);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  int fd = -1;
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "3x"; a number too large for int shows in ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fd);
  if (ec != std::errc() || end != text.data() + text.size() || fd < 0) return std::nullopt;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY) return std::nullopt;
  return ProgressWriter(fd);
}

void ProgressWriter::WriteLine(std::string_view line) const {
  std::string text(line);
  text.push_back('\n');
  std::size_t done = 0;
  // MSG_NOSIGNAL works only on sockets, so the first ENOTSOCK switches the rest of the line to
  // write.
  bool socket = true;
  while (done < text.size()) {
    ssize_t n = socket ? ::send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL) : -1;
    if (n < 0 && socket && errno == ENOTSOCK) {
      socket = false;
      continue;
    }
    if (!socket) n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

Result<std::unique_ptr<ProgressListener>, ErrorText> ProgressListener::Start() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return ErrorText(std::string("cannot make the progress channel: ") + std::strerror(errno));
  ::shutdown(fds[0], SHUT_WR);
  ::shutdown(fds[1], SHUT_RD);
  // Copied before setenv, which may invalidate the pointer getenv gave. Nothing here means the
  // variable was absent, and CloseWriter then unsets it.
  std::optional<std::string> previous;
  if (const char* v = ::getenv(kProgressFdVariable)) previous = v;
  ::setenv(kProgressFdVariable, std::to_string(fds[1]).c_str(), 1);
  return std::unique_ptr<ProgressListener>(new ProgressListener(fds[0], fds[1], previous));
}

ProgressListener::ProgressListener(int readFd, int writeFd, std::optional<std::string> previous)
    : readFd_(readFd), writeFd_(writeFd), previous_(std::move(previous)) {}

ProgressListener::~ProgressListener() {
  CloseWriter();
}

void ProgressListener::CloseWriter() {
  // A second call, such as the destructor's after an explicit one, stops here and leaves the
  // environment alone.
  if (!writeFd_) return;
  if (previous_) {
    ::setenv(kProgressFdVariable, previous_->c_str(), 1);
  } else {
    ::unsetenv(kProgressFdVariable);
  }
  writeFd_.reset();
}

std::optional<std::string> ProgressListener::ReadLine() {
  for (;;) {
    // The buffer is searched before reading because one read can bring several lines; reading
    // first could block while a complete line waits.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    char chunk[512];
    const ssize_t n = ::read(readFd_.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // At the end or on a read error, bytes after the last newline are handed out once as a final
      // line.
      if (buffer_.empty()) return std::nullopt;
      return std::exchange(buffer_, std::string());
    }
    buffer_.append(chunk, static_cast<std::size_t>(n));
  }
}

}  // namespace vq::disk
