/*
 * Exercises the private file functions on a real file system, each test in a temporary directory
 * of its own. The tests read modes, links and contents back through std::filesystem and streams,
 * so the results are checked apart from the code that made them. IsPrivateFile is tried on files
 * just written and on ones whose mode was changed by hand. The last test covers RandomBytes.
 */
#include "platform/common/private_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/common/random.h"
#include "tests/testing/fixtures.h"

namespace vq {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Every level that is made is private, whichever file of the data folder comes first; a folder
// that was already there keeps its mode.
TEST(PrivateFile, DirectoriesMadeOnTheWayAreOwnerOnly) {
  testing::TempDir dir;
  fs::create_directory(dir / "kept");
  // Mode 0755, so a stray change to 0700 would show in the check of others_read below.
  fs::permissions(dir / "kept", fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  const fs::path deep = dir / "kept" / "data" / "vq_tovrin" / "token";
  auto made = CreatePrivateDirectories(deep);
  ASSERT_TRUE(made) << made.message();
  // Each new level is checked, not just the deepest, since a parent could be left open while its
  // child is private.
  for (const fs::path& made : {dir / "kept/data", dir / "kept/data/vq_tovrin", deep}) {
    SCOPED_TRACE(made.string());
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::all, fs::perms::owner_all);
  }
  EXPECT_EQ(fs::status(dir / "kept").permissions() & fs::perms::others_read,
            fs::perms::others_read);
  auto again = CreatePrivateDirectories(deep);
  ASSERT_TRUE(again) << again.message();  // there already: fine

  std::ofstream(dir / "file") << "x";
  // "file" exists, so mkdir passes over it with EEXIST; the failure comes one level down, where a
  // regular file stands as the parent.
  auto blocked = CreatePrivateDirectories(dir / "file" / "below");
  EXPECT_FALSE(blocked);
  EXPECT_FALSE(blocked.message().empty());
}

TEST(PrivateFile, WritesOwnerOnlyFileAndCreatesItsDirectory) {
  testing::TempDir dir;
  fs::path file = dir / "a" / "b" / "token";
  auto first = WritePrivateFile(file, "first");
  ASSERT_TRUE(first) << first.message();
  EXPECT_EQ(ReadText(file), "first");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(IsPrivateFile(file));

  // The target now exists, so this write takes the replacing path rather than the creating one.
  auto second = WritePrivateFile(file, "second");
  ASSERT_TRUE(second) << second.message();
  EXPECT_EQ(ReadText(file), "second");
  // Only the target is left: the temporary file was renamed over it.
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
}

TEST(PrivateFile, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  testing::TempDir dir;
  fs::path victim = dir / "victim";
  { std::ofstream(victim) << "keep"; }
  fs::path link = dir / "token";
  fs::create_symlink(victim, link);
  // The link itself is judged, not the file it points at.
  EXPECT_FALSE(IsPrivateFile(link));
  auto written = WritePrivateFile(link, "new");
  ASSERT_TRUE(written) << written.message();
  // The rename swaps the directory entry named "token", so the link goes and the file it pointed
  // at is untouched.
  EXPECT_EQ(ReadText(victim), "keep");
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(ReadText(link), "new");
}

TEST(PrivateFile, FilesOthersMayReadAreNotPrivate) {
  testing::TempDir dir;
  fs::path file = dir / "open";
  { std::ofstream(file) << "x"; }
  // Mode 0640: one group bit is enough to fail. Taking it away makes the same file private again.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(IsPrivateFile(file));
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(IsPrivateFile(file));
  EXPECT_FALSE(IsPrivateFile(dir / "missing"));
  EXPECT_FALSE(IsPrivateFile(dir.path()));
}

TEST(PrivateFile, ReportsWhyItCannotWrite) {
  testing::TempDir dir;
  fs::path blocker = dir / "plain";
  { std::ofstream(blocker) << "x"; }
  // The parent of the target is a regular file, so the write stops while making directories,
  // before any temporary file; the message must name the path in the way.
  auto written = WritePrivateFile(blocker / "token", "x");
  EXPECT_FALSE(written);
  EXPECT_NE(written.message().find("plain"), std::string::npos) << written.message();
}

TEST(RandomBytes, FillsTheWholeBuffer) {
  std::uint8_t a[64] = {};
  std::uint8_t b[64] = {};
  ASSERT_TRUE(RandomBytes(a));
  ASSERT_TRUE(RandomBytes(b));
  // Both buffers start as zeros, so calls that reported success but wrote nothing would leave them
  // equal. Two real draws of 512 bits practically never match.
  EXPECT_NE(std::string(a, a + 64), std::string(b, b + 64));
}

}  // namespace
}  // namespace vq
