#include "platform/dialog/dialog.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/settings/settings.h"
#include "tests/support/fixtures.h"

namespace vq::dialog {
namespace {

using testing::TempDir;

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
  auto pin = AskPin("PIN");                         // the PIN list keeps its own place
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->view(), "1234");
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);  // used up
  EXPECT_FALSE(AskPin("PIN"));
  {
    settings::ScopedOverride other(Scripted(R"(["no"])"));
    EXPECT_EQ(AskYesNo("q", "c"), Answer::No);  // a new list starts at its beginning
  }
  RestartScriptedAnswers();
  EXPECT_EQ(AskYesNo("q", "c"), Answer::Yes);
}

TEST(Dialog, NobodyAnswersInModeNoneOrAnUnknownMode) {
  for (const char* mode : {"none", "yes", "Scripted", ""}) {
    SCOPED_TRACE(mode);
    settings::ScopedOverride config(std::string("[dialog]\nmode = \"") + mode +
                                    "\"\nanswers = [\"yes\"]\npins = [\"1\"]\n");
    RestartScriptedAnswers();
    EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
    EXPECT_FALSE(AskPin("p"));
  }
}

// A stand-in for zenity that records its arguments and environment and exits as told.
class FakeZenity : public ::testing::Test {
 protected:
  TempDir dir;
  std::filesystem::path program = dir / "zenity";
  std::filesystem::path args = dir / "args";
  std::filesystem::path env = dir / "env";

  void Install(int exitCode, std::string_view output = {}) {
    std::ofstream s(program);
    s << "#!/bin/sh\n"
      << "for a in \"$@\"; do printf '%s\\n--\\n' \"$a\"; done > '" << args.string() << "'\n"
      << "env | grep '^ZENITY_' > '" << env.string() << "'\n"
      << "printf '" << output << "'\n"
      << "exit " << exitCode << "\n";
    s.close();
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  }
  std::string Config(std::string_view mode = "gui", std::string_view top = {}) {
    return std::string(top) + "[dialog]\nmode = \"" + std::string(mode) + "\"\nzenity = \"" +
           program.string() + "\"\n";
  }
  std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(FakeZenity, TextsReachTheDialogUninterpreted) {
  settings::ScopedOverride config(Config());
  const std::string text = "<b>$(touch x)</b> `id` \\n \"q\" 'a'\n--help";
  Install(0);
  EXPECT_EQ(AskYesNo(text, "-t"), Answer::Yes);
  EXPECT_EQ(Read(args),
            "--question\n--\n--no-markup\n--\n--title=-t\n--\n--text=" + text + "\n--\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
}

TEST_F(FakeZenity, ExitCodesMapToAnswersWhateverTheEnvironmentSays) {
  ::setenv("ZENITY_CANCEL", "0", 1);
  settings::ScopedOverride config(Config());
  const struct {
    int exitCode;
    Answer answer;
  } cases[] = {{0, Answer::Yes}, {1, Answer::No}, {5, Answer::NoAnswer}, {255, Answer::NoAnswer}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exitCode);
    Install(c.exitCode);
    EXPECT_EQ(AskYesNo("q", "c"), c.answer);
    EXPECT_EQ(Read(env), "");
  }
  ::unsetenv("ZENITY_CANCEL");
}

TEST_F(FakeZenity, LocalTextIsShownAsUtf8AndPinsComeBackAsLocalText) {
  settings::ScopedOverride config(Config("gui", "codepage = \"GBK\"\n"));
  Install(1);
  // "您的证书已经存在，是否覆盖？" and "提示" in GBK.
  const std::string gbkText =
      "\xC4\xFA\xB5\xC4\xD6\xA4\xCA\xE9\xD2\xD1\xBE\xAD\xB4\xE6\xD4\xDA\xA3\xAC\xCA\xC7\xB7\xF1"
      "\xB8\xB2\xB8\xC7\xA3\xBF";
  EXPECT_EQ(AskYesNo(gbkText, "\xCC\xE1\xCA\xBE"), Answer::No);
  EXPECT_EQ(Read(args),
            "--question\n--\n--no-markup\n--\n--title=提示\n--\n--text="
            "您的证书已经存在，是否覆盖？\n--\n");

  Install(0, "\xE5\xAF\x86 12\\n");                   // "密 12" typed in the desktop dialog
  auto pin = AskPin("\xC7\xEB\xCA\xE4\xC8\xEB PIN");  // "请输入 PIN"
  ASSERT_TRUE(pin);
  EXPECT_EQ(pin->view(), "\xC3\xDC 12");
  EXPECT_EQ(Read(args), "--password\n--\n--title=请输入 PIN\n--\n");
  Install(1, "ignored\\n");
  EXPECT_FALSE(AskPin("p"));  // cancelled
}

TEST_F(FakeZenity, AMissingProgramIsNoAnswer) {
  settings::ScopedOverride config("[dialog]\nmode = \"gui\"\nzenity = \"" +
                                  (dir / "none").string() + "\"\n");
  EXPECT_EQ(AskYesNo("q", "c"), Answer::NoAnswer);
  EXPECT_FALSE(AskPin("p"));
}

// Runs `ask` in a child whose controlling terminal is a new pseudo-terminal, types `input` into it
// and answers the child's exit code and everything it showed on the terminal.
std::pair<int, std::string> OnTerminal(const std::string& input, int (*ask)()) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) _exit(ask());
  std::string shown;
  bool typed = false;
  char buf[512];
  for (;;) {
    ssize_t n = read(master, buf, sizeof buf);
    if (n <= 0) break;
    shown.append(buf, static_cast<std::size_t>(n));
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
  auto yes = OnTerminal("maybe\ny\n", [] {
    return static_cast<int>(AskYesNo("\xE8\xA6\x86\xE7\x9B\x96?", "\xE6\x8F\x90\xE7\xA4\xBA"));
  });
  EXPECT_EQ(yes.first, static_cast<int>(Answer::Yes));
  EXPECT_NE(yes.second.find("提示: 覆盖? [y/n]"), std::string::npos) << yes.second;
  auto no = OnTerminal("No\n", [] { return static_cast<int>(AskYesNo("q", "c")); });
  EXPECT_EQ(no.first, static_cast<int>(Answer::No));

  auto pin = OnTerminal("s3cret-pin\n", [] {
    auto p = AskPin("PIN");
    return p && p->view() == "s3cret-pin" ? 0 : 1;
  });
  EXPECT_EQ(pin.first, 0);
  EXPECT_EQ(pin.second.find("s3cret"), std::string::npos) << "the PIN was echoed: " << pin.second;
}

}  // namespace
}  // namespace vq::dialog
