// Questions on the controlling terminal (/dev/tty), also when standard input and output carry
// something else (a `vq session` reading JSON). PINs are read with echo off.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/common/unique_fd.h"
#include "platform/dialog/backends.h"

namespace vq::dialog::detail {
namespace {

constexpr std::size_t kMaxLine = 256;
constexpr int kAttempts = 3;

UniqueFd OpenTerminal() {
  return UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC));
}

bool WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    ssize_t n = ::write(fd, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// One line without its line end; false at end of input, on an error or at the deadline. Longer
// lines are cut.
template <typename Sink>
bool ReadLine(int fd, Sink& sink, Deadline deadline) {
  for (std::size_t count = 0;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    char c;
    ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    if (c == '\r') continue;
    if (count++ < kMaxLine) sink(c);
  }
}

std::string Trim(std::string s) {
  const char* blanks = " \t";
  s.erase(0, s.find_first_not_of(blanks));
  s.erase(s.find_last_not_of(blanks) + 1);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Puts echo back however the read ends.
class EchoOff {
 public:
  explicit EchoOff(int fd) : fd_(fd) {
    if (::tcgetattr(fd, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ok_ = ::tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
  }
  ~EchoOff() {
    if (ok_) ::tcsetattr(fd_, TCSAFLUSH, &saved_);
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool ok() const { return ok_; }

 private:
  int fd_;
  termios saved_{};
  bool ok_ = false;
};

}  // namespace

bool TerminalAvailable() {
  return static_cast<bool>(OpenTerminal());
}

std::optional<Answer> AskOnTerminal(std::string_view text, std::string_view caption,
                                    Deadline deadline) {
  UniqueFd tty = OpenTerminal();
  if (!tty) return std::nullopt;
  std::string question = "\n" + std::string(caption) + ": " + std::string(text) + " [y/n] ";
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (!WriteAll(tty.get(), question)) return Answer::NoAnswer;
    std::string line;
    auto sink = [&line](char c) { line += c; };
    if (!ReadLine(tty.get(), sink, deadline)) {
      WriteAll(tty.get(), "\n");  // timed out or closed: the prompt line is left behind
      return Answer::NoAnswer;
    }
    line = Trim(line);
    if (line == "y" || line == "yes" || line == "是") return Answer::Yes;
    if (line == "n" || line == "no" || line == "否") return Answer::No;
    question = "y/n? ";
  }
  return Answer::NoAnswer;
}

PinEntry PinOnTerminal(const PinTexts& texts, Deadline deadline) {
  PinEntry entry;
  UniqueFd tty = OpenTerminal();
  if (!tty) return entry;
  EchoOff quiet(tty.get());
  if (!quiet.ok()) return entry;  // not a terminal we can silence: never read a PIN visibly
  entry.asked = true;
  if (!WriteAll(tty.get(),
                "\n" + texts.title + "\n" + texts.description + "\n" + texts.prompt + " "))
    return entry;
  SecretString pin;
  auto sink = [&pin](char c) { pin.Append(std::string_view(&c, 1)); };
  const bool complete = ReadLine(tty.get(), sink, deadline);
  if (!complete) WriteAll(tty.get(), "\n");
  if (complete && !pin.empty()) entry.pin = std::move(pin);
  return entry;
}

}  // namespace vq::dialog::detail
