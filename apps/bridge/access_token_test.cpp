/*
 * Follows the token file through its life in a temporary directory: the first LoadOrCreate writes
 * it, the second finds it, and a file that Load turns down gives way to a new one that Load
 * accepts.
 */
#include "apps/bridge/access_token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/common/private_file.h"
#include "tests/testing/fixtures.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(AccessToken, IsCreatedOnceInAPrivateFileAndThenReused) {
  vq::testing::TempDir dir;
  fs::path file = dir / "data" / "bridge.token";
  std::string error;
  auto first = AccessToken::LoadOrCreate(file, &error);
  ASSERT_TRUE(first) << error;
  EXPECT_TRUE(IsPrivateFile(file));
  std::string text(first->Text().view());
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(ReadText(file), text + "\n");

  // Equal text shows that the file was read again: 32 new random bytes would practically never
  // repeat.
  auto again = AccessToken::LoadOrCreate(file, &error);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Text().view(), text);
  EXPECT_TRUE(again->Matches(text));
  EXPECT_FALSE(again->Matches(text.substr(0, 63)));
  EXPECT_FALSE(again->Matches(text + "0"));
  std::string other = text;
  // Swaps in a different hex digit whatever stood there, so the length stays 64 and only the
  // content differs.
  other[10] = other[10] == 'a' ? 'b' : 'a';
  EXPECT_FALSE(again->Matches(other));
  EXPECT_FALSE(again->Matches(""));
}

TEST(AccessToken, AFileOthersCouldReadOrAMalformedOneIsReplaced) {
  // Each case breaks one rule. The first is well formed, so only its permissions can reject it;
  // the other two are private, so only their content can.
  struct Case {
    const char* name;
    std::string content;
    fs::perms perms;
  } cases[] = {
      {"readable by the group", std::string(64, 'a') + "\n",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read},
      {"too short", "abc\n", fs::perms::owner_read | fs::perms::owner_write},
      {"not hexadecimal", std::string(64, 'z'), fs::perms::owner_read | fs::perms::owner_write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vq::testing::TempDir dir;
    fs::path file = dir / "bridge.token";
    { std::ofstream(file) << c.content; }
    fs::permissions(file, c.perms);
    EXPECT_FALSE(AccessToken::Load(file));
    std::string error;
    auto token = AccessToken::LoadOrCreate(file, &error);
    ASSERT_TRUE(token) << error;
    // The line end is added because the first case's content has one; without it the check would
    // pass even if the old token were kept.
    EXPECT_NE(std::string(token->Text().view()) + "\n", c.content);
    EXPECT_TRUE(IsPrivateFile(file));
    ASSERT_TRUE(AccessToken::Load(file));
    EXPECT_EQ(AccessToken::Load(file)->Text().view(), token->Text().view());
  }
}

}  // namespace
}  // namespace vq::bridge
