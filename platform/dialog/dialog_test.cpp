/*
 * Checks the questions from the outside, through the public functions, with a settings override
 * choosing the backend. Shell scripts play zenity and pinentry: they write down what they were
 * given and reply as the test says, so that both the outgoing texts and the meaning of each reply
 * can be checked. The terminal tests run the question in a child process on a pseudo-terminal
 * while the parent types, and the last one does so with the real pinentry-curses. The override has
 * to be in place before a question is asked, because the settings are read at that time.
 */
#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dialog/caller_context.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::dialog {
namespace {

using testing::TempDir;

// Both arguments are pasted into the settings text as they stand, so they must be array literals
// such as ["yes", "no"], brackets and quotes included.
std::string Scripted(std::string_view answers, std::string_view pins = "[]") {
  return "[dialog]\nmode = \"scripted\"\nanswers = " + std::string(answers) +
         "\npins = " + std::string(pins) + "\n";
}

TEST(Dialog, ScriptedAnswersAreUsedInOrderAcrossCalls) {
  settings::ScopedOverride config(Scripted(R"(["yes", "no", "maybe", "yes"])", R"(["1234"])"));
  RestartScriptedAnswers();
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
  EXPECT_EQ(AskYesNo("q", "c"), Answer::No);
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);  // an entry that is neither yes nor no
  auto pin = AskPin({});                            // the PIN list keeps its own place
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->view(), "1234");
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);  // used up
  EXPECT_FALSE(AskPin({}));
  {
    settings::ScopedOverride other(Scripted(R"(["no"])"));
    EXPECT_EQ(AskYesNo("q", "c"), Answer::No);  // a new list starts at its beginning
  }
  // The outer list is in force again. Restarting it explicitly makes the next answer its first
  // entry, "yes", although its four entries were used up above.
  RestartScriptedAnswers();
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
}

TEST(Dialog, NobodyAnswersInModeNoneOrAnUnknownMode) {
  // "yes" looks like an answer but is no mode, and "Scripted" shows that upper and lower case
  // matter. The lists are filled, so a mode taken for scripted by mistake would show up as a Yes
  // or a PIN.
  for (const char* mode : {"none", "yes", "Scripted", ""}) {
    SCOPED_TRACE(mode);
    settings::ScopedOverride config(std::string("[dialog]\nmode = \"") + mode +
                                    "\"\nanswers = [\"yes\"]\npins = [\"1\"]\n");
    RestartScriptedAnswers();
    EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
    EXPECT_FALSE(AskPin({}));
  }
}

// A stand-in for zenity that records its arguments and environment and exits as told.
class FakeZenity : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path program = dir / "zenity";
  std::filesystem::path args = dir / "args";
  std::filesystem::path env = dir / "env";

  // Writes a script that puts each argument on record followed by a "--" line, so that an argument
  // with line ends in it can still be told from two arguments. `output` becomes a printf format
  // inside single quotes: "\\n" here is a line end there, and a percent sign would have to be
  // doubled.
  void Install(int exitCode, std::string_view output = {}) {
    std::ofstream s(program);
    s << "#!/bin/sh\n"
      << R"(for a in "$@"; do printf '%s\n--\n' "$a"; done > ')" << args.string() << "'\n"
      << "env | grep -E '^(ZENITY|DIALOG)_' > '" << env.string() << "'\n"
      << "printf '" << output << "'\n"
      << "exit " << exitCode << "\n";
    // Closed before the script is run: its text must be on disk, and Linux refuses to execute a
    // file that is still open for writing.
    s.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  // `top` goes before the [dialog] header, as keys after it belong to that table. For the same
  // reason a test can append further dialog keys to the result.
  std::string Config(std::string_view mode = "zenity", std::string_view top = {}) {
    return std::string(top) + "[dialog]\nmode = \"" + std::string(mode) + "\"\nzenity = \"" +
           program.string() + "\"\n";
  }
  // A file that was never written reads as an empty string, so a script that did not run fails the
  // comparison instead of stopping the test.
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FakeZenity, TextsReachTheDialogUninterpreted) {
  settings::ScopedOverride config(Config());
  // Holds markup, two forms of shell command substitution, a backslash sequence, both kinds of
  // quotes, a real line end and a line that looks like an option. All of it has to arrive as plain
  // text.
  const std::string text = "<b>$(touch x)</b> `id` \\n \"q\" 'a'\n--help";
  Install(0);
  EXPECT_EQ(AskYesNo(text, "-t"), Answer::Yes);
  // Each text is joined to its option with "=", so even the caption "-t" stays a value and is not
  // read as an option of its own.
  EXPECT_EQ(Read(args), "--question\n--\n--no-markup\n--\n--title=-t\n--\n--text=" + text +
                            "\n--\n--ok-label=Yes\n--\n--cancel-label=No\n--\n--timeout=60\n--\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(FakeZenity, ExitCodesMapToAnswersWhateverTheEnvironmentSays) {
  ::setenv("ZENITY_CANCEL", "0", 1);
  ::setenv("DIALOG_ESC", "1", 1);
  settings::ScopedOverride config(Config());
  // 3: the window was closed (Esc, its close button) — no answer, never a No; 5: zenity's own
  // timeout.
  const struct {
    int exitCode;
    Answer answer;
  } cases[] = {{0, Answer::Yes},
               {1, Answer::No},
               {3, Answer::NoAnswer},
               {5, Answer::NoAnswer},
               {255, Answer::NoAnswer}};
  // The script exits with the code under test, so the mapping is checked without a desktop. With
  // ZENITY_CANCEL=0 left in the environment, a real zenity would report its No button with the
  // code that means Yes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    Install(c.exitCode);
    EXPECT_EQ(AskYesNo("q", "c"), c.answer);
    // The inherited ZENITY_CANCEL and DIALOG_ESC are gone and one variable was added. It gives a
    // closed window the code 3, which sets it apart from the No button's 1.
    EXPECT_EQ(Read(env), "ZENITY_ESC=3\n");
  }
  ::unsetenv("ZENITY_CANCEL");
  ::unsetenv("DIALOG_ESC");
}

TEST_F(FakeZenity, AQuestionNobodyAnswersEndsAtTheTimeout) {
  settings::ScopedOverride config(Config("zenity") + "timeout_seconds = 1\n");
  // Only creates the file with its execute permission; the next statement replaces the text and
  // keeps the permission.
  Install(0);
  // With exec the shell becomes the sleep itself, so the signal that ends the program reaches the
  // sleeping process and leaves no child behind. The unnamed stream closes at the end of the
  // statement, before the script is run.
  std::ofstream(program) << "#!/bin/sh\nexec sleep 30\n";  // ignores its --timeout
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
  EXPECT_FALSE(AskPin({}));
  // Bounded: the deadline plus the grace before the program is ended, twice.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(FakeZenity, LocalTextIsShownAsUtf8AndPinsComeBackAsLocalText) {
  settings::ScopedOverride config(Config("zenity", "codepage = \"GBK\"\n"));
  // Exit code 1 is the No button, which the first question below expects.
  Install(1);
  // "您的证书已经存在，是否覆盖？" and "提示" in GBK.
  const std::string gbkText =
      "\xC4\xFA\xB5\xC4\xD6\xA4\xCA\xE9\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA3\xAC\xCA\xC7\xB7\xF1"
      "\xB8\xB2\xB8\xC7\xA3\xBF";
  EXPECT_EQ(AskYesNo(gbkText, "\xCC\xE1\xCA\xBE"), Answer::No);
  EXPECT_EQ(Read(args),
            "--question\n--\n--no-markup\n--\n--title=提示\n--\n--text="
            "您的证书已经存在，是否覆盖？\n--\n--ok-label=Yes\n--\n--cancel-label=No\n--\n"
            "--timeout=60\n--\n");

  Install(0, "\xE5\xAF\x86 12\\n");  // "密 12" typed in the desktop dialog
  auto pin = AskPin({.of = "the token “印”"});
  ASSERT_TRUE(pin);
  // The character went in as the three UTF-8 bytes E5 AF 86 and comes back as the two GBK bytes C3
  // DC; the ASCII part is unchanged and the line end is gone.
  EXPECT_EQ(pin->view(), "\xC3\xDC 12");
  EXPECT_EQ(Read(args),
            "--entry\n--\n--hide-text\n--\n--title=VQ_Tovrin: PIN of the token “印”\n--\n"
            "--text=A program on this computer asks for the PIN of the token “印”.\nType it only "
            "if you want to allow this.\n\nPIN:\n--\n--timeout=60\n--\n");
  // The script prints a line here too, but the exit code decides: text that comes with a cancel is
  // not taken as a PIN.
  Install(1, "ignored\\n");
  EXPECT_FALSE(AskPin({}));  // cancelled
}

TEST_F(FakeZenity, AMissingProgramIsNoAnswer) {
  // The gui plan has no terminal step, so once zenity fails to start there is nobody left to ask.
  settings::ScopedOverride config("[dialog]\nmode = \"gui\"\nzenity = \"" +
                                  (dir / "none").string() + "\"\n");
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
  EXPECT_FALSE(AskPin({}));
}

// A stand-in for pinentry: greets, logs every command it receives, answers OK to the settings and
// what it is told to GETPIN and CONFIRM.
class FakePinentry : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path program = dir / "pinentry";
  std::filesystem::path log = dir / "log";

  // Both replies are printf formats, so a percent sign is written as "%%". An empty reply makes
  // the script exit at that command, which plays a program that dies in the middle of the
  // conversation.
  void Install(std::string_view getpinReply, std::string_view confirmReply) {
    std::ofstream s(program);
    auto reply = [](std::string_view r) {
      return r.empty() ? std::string("exit 0") : "printf '" + std::string(r) + "'";
    };
    // The greeting comes first, before any command is read. `IFS=` and `read -r` keep spaces and
    // backslashes in the logged commands exactly as they were sent.
    s << "#!/bin/sh\necho 'OK Pleased to meet you'\n"
      << "while IFS= read -r line; do\n"
      << R"(  printf '%s\n' "$line" >> ')" << log.string() << "'\n"
      << "  case \"$line\" in\n"
      << "    GETPIN) " << reply(getpinReply) << " ;;\n"
      << "    CONFIRM*) " << reply(confirmReply) << " ;;\n"
      << "    BYE) echo OK; exit 0 ;;\n"
      << "    *) echo OK ;;\n"
      << "  esac\n"
      << "done\n";
    s.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // Each Install starts a new log, so a test that installs several times sees only the commands
    // sent since the last one.
    std::filesystem::remove(log);
  }
  std::string Config(std::string_view extra = {}) {
    return "[dialog]\nmode = \"pinentry\"\npinentry = \"" + program.string() + "\"\n" +
           std::string(extra);
  }
  std::string Log() {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FakePinentry, ConfirmRepliesMapToAnswersAndClosingIsNoAnswer) {
  settings::ScopedOverride config(Config());
  const struct {
    const char* reply;
    Answer answer;
  } cases[] = {
      {"OK\\n", Answer::Yes},
      {"ERR 83886194 Not confirmed <Pinentry>\\n", Answer::No},
      {"S BUTTON_INFO close\\nERR 83886179 Operation cancelled <Pinentry>\\n", Answer::NoAnswer},
      {"ERR 83886142 Timeout <Pinentry>\\n", Answer::NoAnswer},
      {"", Answer::NoAnswer},  // the program ended without a reply
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    Install("OK\\n", c.reply);
    // The line end and the percent sign are there for the protocol, which has one command per
    // line: they must be sent as %0A and %25, as the log shows further down.
    EXPECT_EQ(AskYesNo("Allow https://shop.example to use it?\n100%", "VQ_Tovrin"), c.answer);
  }
  // This is the log of the last case alone. Its program exits at CONFIRM, but the settings were
  // sent and logged before that.
  const std::string log = Log();
  EXPECT_NE(log.find("SETTITLE VQ_Tovrin\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SETDESC Allow https://shop.example to use it?%0A100%25\n"), std::string::npos)
      << log;
  EXPECT_NE(log.find("SETNOTOK No\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SETTIMEOUT 60\n"), std::string::npos) << log;
}

TEST_F(FakePinentry, ThePinPromptNamesTheTokenTheOriginAndThePurpose) {
  settings::ScopedOverride config(Config());
  // The shell's printf turns "%%" into "%", so the data line reads "12%2534 x". Decoding it once
  // gives "12%34 x"; decoding it twice would give "124 x".
  Install("D 12%%2534 x\\nOK\\n", "OK\\n");
  SetCallerOrigin("https://shop.example.com");
  std::optional<SecretString> pin;
  {
    // 70 letters are more than the 60 that are shown, so the prompt must end in an ellipsis and
    // the line end and the "b" must not appear. The purpose holds until the end of this block.
    ScopedPurpose purpose(SigningPurpose(std::string(70, 'a') + "\nb"));
    pin = AskPin({.of = TokenName("Main")});
  }
  // The origin stays set until it is changed, so it is cleared before the first assertion that
  // could leave the test early.
  SetCallerOrigin("");
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->view(), "12%34 x");
  const std::string log = Log();
  EXPECT_NE(log.find("SETTITLE VQ_Tovrin: PIN of the token “Main”\n"), std::string::npos) << log;
  EXPECT_NE(log.find("SETDESC The web page https://shop.example.com asks for the PIN of the token "
                     "“Main” to sign the text “" +
                     std::string(60, 'a') + "…”.%0AType it only if you want to allow this.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("SETPROMPT PIN:\n"), std::string::npos) << log;
  // "12%" begins both the plain PIN and its encoded form, so this finds either of them in the log.
  EXPECT_EQ(log.find("12%"), std::string::npos) << "the PIN went back to pinentry: " << log;

  Install("ERR 83886179 Operation cancelled <Pinentry>\\n", "OK\\n");
  EXPECT_FALSE(AskPin({}));
}

// A pinentry that cannot show anything (no display it can open, no terminal) answers an error
// of its own: the desktop's zenity is asked instead. One the person cancelled is not asked again.
TEST_F(FakePinentry, APinentryThatCannotShowTheQuestionGivesWayToZenity) {
  const auto zenity = dir / "zenity";
  // Appends to pinentry's log, so one file shows who was asked. The same script serves both
  // questions: AskPin takes the printed 777, AskYesNo only the exit code 0.
  std::ofstream(zenity) << "#!/bin/sh\necho 'zenity asked' >> '" << log.string()
                        << "'\nprintf '777\\n'\nexit 0\n";
  std::filesystem::permissions(zenity, std::filesystem::perms::owner_all);
  settings::ScopedOverride config("[dialog]\nmode = \"gui\"\npinentry = \"" + program.string() +
                                  "\"\nzenity = \"" + zenity.string() + "\"\n");
  ::setenv("DISPLAY", ":99", 1);
  // The gui plan includes pinentry only when a display is reported, which is why DISPLAY is set
  // first. Both questions get the error, as each kind has its own way of falling back.
  Install("ERR 83918950 Inappropriate ioctl for device <Pinentry>\\n",
          "ERR 83918950 Inappropriate ioctl for device <Pinentry>\\n");
  auto pin = AskPin({});
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->view(), "777");
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
  EXPECT_NE(Log().find("GETPIN\n"), std::string::npos);
  // Installing again empties the shared log, so the check for "zenity asked" below covers only the
  // two cancelled questions.
  Install("ERR 83886179 Operation cancelled <Pinentry>\\n", "ERR 83886179 Operation cancelled\\n");
  EXPECT_FALSE(AskPin({}));
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
  EXPECT_EQ(Log().find("zenity asked"), std::string::npos) << Log();
  ::unsetenv("DISPLAY");
}

TEST_F(FakePinentry, APinentryThatNeverAnswersEndsAtTheTimeout) {
  settings::ScopedOverride config(Config("timeout_seconds = 1\n"));
  // The greeting arrives and then nothing more, so the time runs out while a reply to a command is
  // awaited, not while the program starts. Install is not used here, so the permission is set by
  // hand.
  std::ofstream(program) << "#!/bin/sh\necho OK\nexec sleep 30\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
  EXPECT_FALSE(AskPin({}));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST(QuestionTexts, SigningPurposeShowsSixtyCharactersAndNoLineEnds) {
  EXPECT_EQ(SigningPurpose("short"), "sign the text “short”");
  // Exactly sixty characters are still shown whole, without an ellipsis.
  EXPECT_EQ(SigningPurpose(std::string(60, 'x')), "sign the text “" + std::string(60, 'x') + "”");
  // Sixty characters, not bytes: a Chinese text is not cut inside a character.
  std::string chinese;
  // Each of these characters takes three bytes in UTF-8: 61 of them are 183 bytes, and the
  // expected text keeps 60, or 180 bytes. A limit in bytes would stop after 20.
  for (int i = 0; i < 61; ++i) chinese += "签";
  std::string sixty;
  for (int i = 0; i < 60; ++i) sixty += "签";
  EXPECT_EQ(SigningPurpose(chinese), "sign the text “" + sixty + "…”");
  // Each control character becomes one space, so "\r\n" leaves two and the tab one.
  EXPECT_EQ(SigningPurpose("a\r\nb\tc"), "sign the text “a  b c”");
  EXPECT_EQ(PinQuestionTexts({}).description,
            "A program on this computer asks for the PIN.\nType it only if you want to allow "
            "this.");
}

// Runs `ask` in a child whose controlling terminal is a new pseudo-terminal, types `input` into it
// and answers the child's exit code and everything it showed on the terminal.
std::pair<int, std::string> OnTerminal(const std::string& input, int (*ask)()) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  // _exit leaves at once, so the child neither runs the remaining tests nor flushes output buffers
  // it inherited from the parent.
  if (pid == 0) _exit(ask());
  std::string shown;
  bool typed = false;
  char buf[512];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    // On Linux, reading the master fails once the child has gone and its side of the terminal is
    // closed; that is the normal way out of this loop.
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
    // "] " ends the yes/no prompt and ": " appears in the other texts. The input is typed once
    // only, however often a prompt is repeated.
    if (!typed &&
        (shown.find("] ") != std::string::npos || shown.find(": ") != std::string::npos)) {
      typed = true;
      // Wait for the child to turn echo off before typing; it does so before it prompts.
      (void)!write(master, input.data(), input.size());
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  close(master);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, shown};
}

TEST(DialogTerminal, QuestionAndSilentPinOnTheControllingTerminal) {
  settings::ScopedOverride config("[dialog]\nmode = \"terminal\"\n");
  // "maybe" is neither yes nor no and must not end the question: the "y" on the next line is what
  // counts.
  auto yes = OnTerminal("maybe\ny\n", [] {
    return static_cast<int>(AskYesNo("\xE8\xA6\x86\xE7\x9B\x96?", "\xE6\x8F\x90\xE7\xA4\xBA"));
  });
  EXPECT_EQ(yes.first, static_cast<int>(Answer::Yes));
  EXPECT_NE(yes.second.find("提示: 覆盖? [y/n]"), std::string::npos) << yes.second;
  // The whole word with a capital letter is accepted too, not just the "n" that the prompt offers.
  auto no = OnTerminal("No\n", [] { return static_cast<int>(AskYesNo("q", "c")); });
  EXPECT_EQ(no.first, static_cast<int>(Answer::No));

  auto pin = OnTerminal("s3cret-pin\n", [] {
    auto p = AskPin({});
    // Only a number can leave the child, so the PIN is compared there and 0 reports a match.
    return p && p->view() == "s3cret-pin" ? 0 : 1;
  });
  EXPECT_EQ(pin.first, 0);
  EXPECT_EQ(pin.second.find("s3cret"), std::string::npos) << "the PIN was echoed: " << pin.second;
}

TEST(DialogTerminal, AQuestionNobodyAnswersEndsAtTheTimeout) {
  settings::ScopedOverride config("[dialog]\nmode = \"terminal\"\ntimeout_seconds = 1\n");
  const auto start = std::chrono::steady_clock::now();
  // Nothing is typed, so only the one-second limit can end the question and let the reading loop
  // finish.
  auto question = OnTerminal("", [] { return static_cast<int>(AskYesNo("q", "c")); });
  EXPECT_EQ(question.first, static_cast<int>(Answer::NoAnswer));
  auto pin = OnTerminal("", [] { return AskPin({}) ? 1 : 0; });
  EXPECT_EQ(pin.first, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

// The real pinentry-curses on a pseudo-terminal: the PIN entry it shows carries the origin and
// the purpose, and the PIN typed there comes back. Types once the prompt has been drawn.
TEST(DialogRealPinentry, PinentryCursesShowsWhoAsksAndReturnsThePin) {
  if (std::system("command -v pinentry-curses >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "pinentry-curses is not installed";
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::setenv("TERM", "xterm", 1);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // The 30 seconds here are fewer than the 40 the parent waits, so a question left unanswered
    // ends by itself before the parent gives up.
    settings::ScopedOverride config(
        "[dialog]\nmode = \"pinentry\"\npinentry = \"pinentry-curses\"\ntimeout_seconds = 30\n");
    SetCallerOrigin("https://shop.example.com");
    ScopedPurpose purpose("sign the text “hello”");
    auto pin = AskPin({.of = TokenName("Main")});
    _exit(pin && pin->view() == "4321" ? 0 : 1);
  }
  std::string shown;
  bool typed = false;
  char buf[4096];
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 200) > 0) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      shown.append(buf, static_cast<std::size_t>(n));
    } else if (!typed && shown.find("PIN:") != std::string::npos) {
      // The Enter key sends a carriage return, and a full-screen program reads the keys directly,
      // so the PIN ends in "\r" here and not in "\n".
      typed = true;  // the screen has been quiet since the prompt was drawn
      (void)!write(master, "4321\r", 5);
    }
  }
  int status = 0;
  // A child that is still running is killed before the blocking wait, so a stuck dialog fails the
  // test and does not hang it.
  if (waitpid(pid, &status, WNOHANG) != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  close(master);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
  EXPECT_NE(shown.find("shop.example.com"), std::string::npos) << shown;
  EXPECT_NE(shown.find("hello"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("4321"), std::string::npos) << "the PIN was shown";
}

}  // namespace
}  // namespace vq::dialog
