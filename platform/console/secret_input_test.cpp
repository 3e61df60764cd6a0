#include "platform/console/secret_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/testing/fixtures.h"

namespace vq::console {
namespace {

TEST(SecretInput, FileGivesItsFirstLineWithoutTheLineEnd) {
  vq::testing::TempDir dir;
  struct Case {
    const char* content;
    const char* secret;
  } cases[] = {
      {"s3cret\n", "s3cret"},
      {"s3cret\r\nsecond line\n", "s3cret"},
      {"no line end", "no line end"},
      {"\n", ""},
      {"", ""},
      {"pa ss wörd\n", "pa ss wörd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    const auto file = dir / "secret.txt";
    vq::testing::WriteFileBytes(file, AsBytes(c.content));
    std::string error;
    auto secret = ReadSecretFile(file, &error);
    ASSERT_TRUE(secret.has_value()) << error;
    EXPECT_EQ(secret->view(), c.secret);
  }
  std::string error;
  EXPECT_FALSE(ReadSecretFile(dir / "missing.txt", &error).has_value());
  EXPECT_NE(error.find("missing.txt"), std::string::npos);
}

TEST(SecretInput, DescriptorIsReadOneLineAtATime) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = "first\nsecond\n";
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  std::string error;
  auto first = ReadSecretDescriptor(fds[0], &error);
  auto second = ReadSecretDescriptor(fds[0], &error);
  ::close(fds[0]);
  ASSERT_TRUE(first && second) << error;
  EXPECT_EQ(first->view(), "first");
  EXPECT_EQ(second->view(), "second");
  EXPECT_FALSE(ReadSecretDescriptor(987, &error).has_value());
}

}  // namespace
}  // namespace vq::console
