/*
 * Reads one-line secrets from the terminal, a file or an open descriptor. All three go through
 * ReadLine, which appends to a SecretString and tells a newline from end of input and from an
 * error. The callers decide what end of input means: the prompt treats it as no answer, while the
 * file and descriptor readers accept the text read so far, even when it is empty.
 */
#include "platform/console/secret_input.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/unique_fd.h"
#include "platform/text/translation.h"

namespace vq::console {
namespace {

UniqueFd OpenTerminal() {
  // /dev/tty names the controlling terminal, so a prompt works even while standard input is
  // redirected.
  return UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

enum class LineEnd { Newline, EndOfInput, Error };

// Reads up to a newline, one byte at a time so that nothing after the line is taken from a
// shared descriptor. A carriage return before the newline is dropped.
LineEnd ReadLine(int fd, SecretString& out) {
  for (;;) {
    char c = 0;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return LineEnd::Error;
    if (n == 0) return LineEnd::EndOfInput;
    if (c == '\n') break;
    out.Append(std::string_view(&c, 1));
    WipeMemory(&c, 1);
  }
  if (!out.empty() && out.view().back() == '\r') {
    // SecretString has no way to shrink, so the text without its last unit is built anew; the move
    // then releases the old buffer, which wipes it.
    SecretString trimmed(out.view().substr(0, out.size() - 1));
    out = std::move(trimmed);
  }
  return LineEnd::Newline;
}

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // The prompt is best effort: when it cannot be written, the caller still goes on to read.
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::optional<SecretString> PromptSecret(std::string_view prompt) {
  const UniqueFd terminal = OpenTerminal();
  if (!terminal) return std::nullopt;
  const int fd = terminal.get();

  termios saved{};
  const bool canHide = ::tcgetattr(fd, &saved) == 0;
  if (canHide) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    // ECHONL still echoes the newline of Enter while ECHO is off, so later output starts on a
    // fresh line.
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(fd, TCSAFLUSH, &quiet);
  }
  WriteAll(fd, prompt);
  SecretString secret;
  const LineEnd end = ReadLine(fd, secret);
  // TCSAFLUSH also discards input that was typed but not yet read.
  if (canHide) ::tcsetattr(fd, TCSAFLUSH, &saved);
  if (end != LineEnd::Newline) {
    WriteAll(fd, "\n");
    return std::nullopt;
  }
  return secret;
}

Result<SecretString, ErrorText> ReadSecretFile(const std::filesystem::path& file) {
  // Called at once after the failed call, so that errno is still its.
  auto failure = [&file] {
    return ErrorText(text::Tr("cannot read {0}: {1}", {file.string(), std::strerror(errno)}));
  };
  const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return failure();
  SecretString secret;
  if (ReadLine(fd.get(), secret) == LineEnd::Error) return failure();
  return secret;
}

Result<SecretString, ErrorText> ReadSecretDescriptor(int fd) {
  SecretString secret;
  if (fd < 0 || ReadLine(fd, secret) == LineEnd::Error)
    return ErrorText(
        text::Tr("cannot read descriptor {0}: {1}", {std::to_string(fd), std::strerror(errno)}));
  return secret;
}

bool HasTerminal() {
  return static_cast<bool>(OpenTerminal());
}

bool StandardInputIsTerminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace vq::console
