/*
 * Checks parsing and typed lookups on text in memory, then loading through temporary files and
 * environment variables. The later tests change state that the whole process shares, so each
 * points VQ_TOVRIN_CONFIG at its own file, calls Reload() after every change, and at the end
 * unsets its variables and reloads. Checks on Current() and LoadError() mean something only after
 * that Reload().
 */
#include "platform/settings/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vq::settings {
namespace {

TEST(Settings, ReadsTypedKeysTablesAndArrays) {
  auto s = Settings::Parse(R"(
codepage = "GBK"
[dialog]
mode = "scripted"
answers = ["yes", "no"]
[providers."BELMOR VELNARD CSP1.0.0"]
module = "/x/libsofthsm2.so"
[[drives.emulated]]
present = true
capabilities = 7
[[drives.emulated]]
present = false
[device]
info = [0x43, 0, 0, 0]
)",
                           "t.toml");
  // Fatal, because the lines below dereference the result.
  ASSERT_TRUE(s) << s.message();
  EXPECT_EQ(s->String("codepage"), "GBK");
  EXPECT_EQ(s->String("dialog.mode"), "scripted");
  EXPECT_EQ(s->Strings("dialog.answers"), (std::vector<std::string>{"yes", "no"}));
  auto providers = s->Table("providers");
  ASSERT_TRUE(providers);
  // The provider name holds a dot and blanks, so a dotted path would split it at "CSP1"; the
  // exact-key form looks it up whole.
  auto belmor = providers->Table("BELMOR VELNARD CSP1.0.0", true);
  ASSERT_TRUE(belmor);
  EXPECT_EQ(belmor->String("module"), "/x/libsofthsm2.so");
  auto drives = s->Tables("drives.emulated");
  // Stops the test before the indexing below if the count is wrong.
  ASSERT_EQ(drives.size(), 2u);
  EXPECT_EQ(drives[0].Integer("capabilities"), 7);
  EXPECT_EQ(drives[1].Boolean("present"), false);
  EXPECT_EQ(s->Integers("device.info"), (std::vector<std::int64_t>{0x43, 0, 0, 0}));
  // Wrong types and missing keys are absent, never a crash.
  EXPECT_FALSE(s->Integer("codepage"));
  // `dialog.mode` exists but is a string, so there is nothing to descend into.
  EXPECT_FALSE(s->String("dialog.mode.deeper"));
  EXPECT_FALSE(s->String("no.such.key"));
}

TEST(Settings, MalformedTextNamesFileAndLine) {
  auto parsed = Settings::Parse("a = 1\nb = = 2\n", "bad.toml");
  EXPECT_FALSE(parsed);
  EXPECT_EQ(parsed.message().rfind("bad.toml:2:", 0), 0u) << parsed.message();
}

// Non-ASCII letters where a blank may stand (after a value, after a line-ending backslash, before
// a key) are errors or text, each answered without undefined behaviour; the non-ASCII blanks the
// format knows still separate. The sanitizer build is what catches a fault here.
TEST(Settings, NonAsciiCharactersWhereABlankMayStand) {
  struct Case {
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"a = 1\u00e9\n", false},
      {"a = 1\u0416\n", false},
      {"\ufefb a = 1\n", false},
      {"a = 1 \ufe10\n", false},
      {"a = \"\"\"x\\\n\u00e9y\"\"\"\n", true},
      {"a = '\u0416\ufefb'\n", true},
      {"a = 1\u3000# blank\n", false},
  };
  for (const Case& c : cases) {
    // Adds the text of the case to a failure message, since the expectation is the same line for
    // all cases.
    SCOPED_TRACE(c.text);
    auto parsed = Settings::Parse(c.text, "t.toml");
    EXPECT_EQ(parsed.ok(), c.parses) << parsed.message();
  }
}

TEST(Settings, FileFromEnvironmentMissingAndMalformed) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // files.
  auto dir = std::filesystem::temp_directory_path() / ("vq-settings-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "config.toml";
  setenv("VQ_TOVRIN_CONFIG", file.c_str(), 1);

  Reload();  // no file: defaults, no error
  EXPECT_EQ(LoadError(), "");
  EXPECT_FALSE(Current().String("codepage"));

  // The temporary stream is closed at the end of the statement, so the text is on disk before
  // Reload() reads it.
  std::ofstream(file) << "codepage = \"GB18030\"\n";
  Reload();
  EXPECT_EQ(LoadError(), "");
  EXPECT_EQ(Current().String("codepage"), "GB18030");

  std::ofstream(file) << "codepage = \n";
  Reload();
  EXPECT_NE(LoadError().find(file.string() + ":1:"), std::string::npos) << LoadError();
  // The value of the earlier good file must not survive a failed load.
  EXPECT_FALSE(Current().String("codepage"));

  {
    // Works on top of a failed load too: the override supplies the settings while the file is
    // still malformed. It must end before the Reload() below, or its destructor would bring the
    // old settings back.
    ScopedOverride o("codepage = \"GBK\"");
    EXPECT_EQ(Current().String("codepage"), "GBK");
  }
  std::filesystem::remove_all(dir);
  unsetenv("VQ_TOVRIN_CONFIG");
  Reload();
}

// A settings file that another user could change names code that would run in this user's
// process: it is refused, by name, and every default serves; so is one in a folder others may
// write to, directly or behind a link.
TEST(Settings, FilesOthersCouldChangeAreRefusedByName) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vq-settings-perm-" + std::to_string(getpid()));
  // Clears what an interrupted run with the same process id may have left behind.
  fs::remove_all(dir);
  fs::create_directories(dir / "safe");
  fs::create_directories(dir / "open");
  // Permissions are set explicitly here and below, so that the umask of whoever runs the tests
  // does not decide the outcome.
  fs::permissions(dir, fs::perms::owner_all);
  fs::permissions(dir / "safe",
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "open", fs::perms::all);
  for (const char* folder : {"safe", "open"}) {
    std::ofstream(dir / folder / "config.toml") << "alglib.file = \"other.so\"\n";
    fs::permissions(dir / folder / "config.toml", fs::perms::owner_read | fs::perms::owner_write |
                                                      fs::perms::group_read |
                                                      fs::perms::others_read);
  }
  // Both links lie in the folder with restricted access; they differ only in where they lead. The
  // first must be refused because of its target's folder, the second accepted.
  fs::create_symlink(dir / "open" / "config.toml", dir / "safe" / "link.toml");
  fs::create_symlink(dir / "safe" / "config.toml", dir / "safe" / "good-link.toml");

  const struct {
    const char* what;
    fs::path file;
    fs::perms extra;    // added to the file's mode
    std::string named;  // what the error names; empty: the file is read
  } cases[] = {
      {"0644 in a 0755 folder", dir / "safe" / "config.toml", fs::perms::none, ""},
      {"a link to such a file", dir / "safe" / "good-link.toml", fs::perms::none, ""},
      {"0666", dir / "safe" / "config.toml", fs::perms::others_write,
       (dir / "safe" / "config.toml").string()},
      {"0664", dir / "safe" / "config.toml", fs::perms::group_write,
       (dir / "safe" / "config.toml").string()},
      {"in a 0777 folder", dir / "open" / "config.toml", fs::perms::none, (dir / "open").string()},
      {"a link into a 0777 folder", dir / "safe" / "link.toml", fs::perms::none,
       (dir / "open").string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The mode is changed on the resolved file, so that a link case works on its target.
    const fs::path real = fs::canonical(c.file);
    // Several cases share one file, so its mode is saved and put back. Without this the case for
    // 0664 would start from the 0666 left by the one before it.
    const fs::perms before = fs::status(real).permissions();
    fs::permissions(real, c.extra, fs::perm_options::add);
    setenv("VQ_TOVRIN_CONFIG", c.file.c_str(), 1);
    Reload();
    if (c.named.empty()) {
      EXPECT_EQ(LoadError(), "");
      EXPECT_EQ(Current().String("alglib.file"), "other.so");
    } else {
      // The path followed by a colon ties the refusal to the right culprit: the file itself for a
      // loose file mode, the folder for a file whose own mode is fine.
      EXPECT_NE(LoadError().find(c.named + ": "), std::string::npos) << LoadError();
      EXPECT_NE(LoadError().find("writable by other users"), std::string::npos) << LoadError();
      EXPECT_FALSE(Current().String("alglib.file"));
    }
    fs::permissions(real, before);
  }
  fs::remove_all(dir);
  unsetenv("VQ_TOVRIN_CONFIG");
  Reload();
}

TEST(Settings, EnvironmentOverlayReplacesSingleKeysOverTheFile) {
  auto dir = std::filesystem::temp_directory_path() / ("vq-overlay-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto file = dir / "config.toml";
  std::ofstream(file) << "codepage = \"GBK\"\n[signing]\ndigest = \"md5\"\nattributes = true\n";
  setenv("VQ_TOVRIN_CONFIG", file.c_str(), 1);
  // The overlay uses a dotted key while the file uses a [signing] header; both mean the same
  // nested table, so they merge.
  setenv("VQ_TOVRIN_SETTINGS", "signing.digest = \"sha256\"", 1);
  Reload();
  EXPECT_EQ(LoadError(), "");
  EXPECT_EQ(Current().String("codepage"), "GBK");
  EXPECT_EQ(Current().String("signing.digest"), "sha256");
  // The neighbour of the replaced key must survive, which shows that the table was merged and not
  // replaced.
  EXPECT_EQ(Current().Boolean("signing.attributes"), true);

  setenv("VQ_TOVRIN_SETTINGS", "signing = ", 1);
  Reload();
  EXPECT_EQ(LoadError().rfind("VQ_TOVRIN_SETTINGS:1:", 0), 0u) << LoadError();
  // The file is still good and sets this key, but a malformed overlay drops its settings as well.
  EXPECT_FALSE(Current().String("codepage"));

  unsetenv("VQ_TOVRIN_SETTINGS");
  unsetenv("VQ_TOVRIN_CONFIG");
  std::filesystem::remove_all(dir);
  Reload();
}

}  // namespace
}  // namespace vq::settings
