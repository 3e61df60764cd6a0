// Questions and PIN entry through pinentry, the program GnuPG asks with: Debian's alternatives
// link /usr/bin/pinentry to the desktop's own (pinentry-gnome3, -gtk2, -qt) or to the terminal's
// (pinentry-curses). It is spoken to in the Assuan protocol over its standard input and output:
// one command a line, arguments percent-escaped, answers OK, ERR, D (data) and S (status).
//
// The Assuan library (libassuan) would bring the same few lines of protocol and a second event
// loop; the conversation here is four or five commands long, so it is written out.
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/dialog/backends.h"
#include "platform/dialog/child_process.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::dialog::detail {
namespace {

// GPG error codes (low 16 bits of an Assuan ERR): the button that says No; the person ending the
// question (cancel, window closed) or its time running out, which are no answer. Any other error
// means pinentry could not show the question at all (no display it can open, no terminal), and
// the next way of asking is tried.
constexpr unsigned kNotConfirmed = 114;
constexpr unsigned kCanceled = 99;
constexpr unsigned kTimeout = 62;
constexpr unsigned kFullyCanceled = 198;

bool PersonEnded(unsigned code) {
  code &= 0xFFFF;
  return code == kCanceled || code == kTimeout || code == kFullyCanceled;
}

std::string Escaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == '%' || c == '\r' || c == '\n' || c < 0x20) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The data of a D line, unescaped, appended to `out`.
void AppendUnescaped(std::string_view data, SecretString& out) {
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (c == '%' && i + 2 < data.size() && HexValue(data[i + 1]) >= 0 &&
        HexValue(data[i + 2]) >= 0) {
      c = static_cast<char>(HexValue(data[i + 1]) * 16 + HexValue(data[i + 2]));
      i += 2;
    }
    out.Append(std::string_view(&c, 1));
    c = 0;
  }
}

struct Reply {
  enum Kind { Ok, Err, Lost, TimedOut } kind = Lost;
  unsigned code = 0;  // of an ERR
};

class Conversation {
 public:
  Conversation(ChildProcess child, Deadline deadline)
      : child_(std::move(child)), deadline_(deadline) {}
  ~Conversation() {
    child_.Write("BYE\n");
    child_.CloseInput();
    (void)child_.Wait(std::chrono::steady_clock::now() + std::chrono::seconds(2));
  }

  // Reads up to the OK or ERR that ends a reply; data lines go to `data` when given.
  Reply Await(SecretString* data = nullptr) {
    for (;;) {
      SecretString line;
      const ChildProcess::ReadOutcome read = child_.ReadLine(line, deadline_);
      if (read == ChildProcess::ReadOutcome::TimedOut) return {Reply::TimedOut};
      if (read != ChildProcess::ReadOutcome::Line) return {};
      std::string_view v = line.view();
      if (v == "OK" || v.rfind("OK ", 0) == 0) return {Reply::Ok};
      if (v.rfind("ERR ", 0) == 0) {
        return {Reply::Err, static_cast<unsigned>(std::strtoul(line.c_str() + 4, nullptr, 10))};
      }
      if (v.rfind("D ", 0) == 0 && data != nullptr) AppendUnescaped(v.substr(2), *data);
      // S (status), # (comment) and INQUIRE lines need nothing from us; an INQUIRE is ended.
      if (v.rfind("INQUIRE", 0) == 0 && !child_.Write("END\n")) return {};
    }
  }
  bool Send(std::string_view command, std::string_view argument = {}) {
    std::string line(command);
    if (!argument.empty()) line += " " + Escaped(argument);
    line += "\n";
    return child_.Write(line);
  }
  // A setting command; pinentries that do not know one (old versions) are not held to it.
  bool Set(std::string_view command, std::string_view argument) {
    return Send(command, argument) && Await().kind != Reply::Lost;
  }

 private:
  ChildProcess child_;
  Deadline deadline_;
};

// Starts pinentry and gives it what it needs to show itself: the terminal to fall back to and
// the question's time limit. Nothing when it is not installed or does not greet.
std::unique_ptr<Conversation> Open(std::string_view title, Deadline deadline) {
  const std::string program = settings::Current().String("dialog.pinentry").value_or("pinentry");
  auto child = ChildProcess::Start(
      {.argv = {program}, .dropPrefixes = {}, .addEnvironment = {}, .talk = true});
  if (!child) return nullptr;
  auto c = std::make_unique<Conversation>(std::move(*child), deadline);
  if (c->Await().kind != Reply::Ok) return nullptr;
  if (TerminalAvailable()) {
    if (!c->Set("OPTION", "ttyname=/dev/tty")) return nullptr;
    if (const char* term = std::getenv("TERM"); term != nullptr && *term != '\0')
      if (!c->Set("OPTION", std::string("ttytype=") + term)) return nullptr;
  }
  // Our texts are UTF-8; a terminal pinentry converts them for the terminal's locale.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    if (const char* v = std::getenv(var); v != nullptr && *v != '\0') {
      if (!c->Set("OPTION", std::string("lc-ctype=") + v)) return nullptr;
      break;
    }
  }
  const auto left =
      std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  if (!c->Set("SETTIMEOUT", std::to_string(std::max<long long>(1, left.count())))) return nullptr;
  if (!c->Set("SETTITLE", title)) return nullptr;
  return c;
}

}  // namespace

std::optional<Answer> AskWithPinentry(std::string_view text, std::string_view caption,
                                      Deadline deadline) {
  auto c = Open(caption, deadline);
  if (!c) return std::nullopt;
  if (!c->Set("SETDESC", text) || !c->Set("SETOK", text::Tr(kYes)) ||
      !c->Set("SETNOTOK", text::Tr(kNo)) || !c->Set("SETCANCEL", text::Tr(kCancel)) ||
      !c->Send("CONFIRM"))
    return Answer::NoAnswer;
  const Reply r = c->Await();
  if (r.kind == Reply::Ok) return Answer::Yes;
  if (r.kind == Reply::Err && (r.code & 0xFFFF) == kNotConfirmed) return Answer::No;
  if (r.kind == Reply::Err && !PersonEnded(r.code)) return std::nullopt;
  return Answer::NoAnswer;
}

PinEntry PinWithPinentry(const PinTexts& texts, Deadline deadline) {
  PinEntry entry;
  auto c = Open(texts.title, deadline);
  if (!c) return entry;
  entry.asked = true;
  if (!c->Set("SETDESC", texts.description) || !c->Set("SETPROMPT", texts.prompt) ||
      !c->Set("SETOK", text::Tr("OK")) || !c->Set("SETCANCEL", text::Tr(kCancel)) ||
      !c->Send("GETPIN"))
    return entry;
  SecretString pin;
  const Reply r = c->Await(&pin);
  if (r.kind == Reply::Ok && !pin.empty()) entry.pin = std::move(pin);
  if (r.kind == Reply::Err && !PersonEnded(r.code)) entry.asked = false;
  return entry;
}

}  // namespace vq::dialog::detail
