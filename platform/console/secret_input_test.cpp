/*
 * Runs the file and descriptor readers on a temporary file and a pipe, checking where a line ends,
 * what stays unread and when a read fails.
 */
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
    auto secret = ReadSecretFile(file);
    ASSERT_TRUE(secret.ok()) << secret.message();
    EXPECT_EQ(secret->view(), c.secret);
  }
  auto missing = ReadSecretFile(dir / "missing.txt");
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.message().find("missing.txt"), std::string::npos);
}

TEST(SecretInput, DescriptorIsReadOneLineAtATime) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string data = "first\nsecond\n";
  // Both lines fit in the pipe's buffer, so this write completes before anything reads.
  ASSERT_EQ(::write(fds[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ::close(fds[1]);
  auto first = ReadSecretDescriptor(fds[0]);
  // This call finds "second" only because the first one stopped right after its newline; a
  // buffered read could have taken all 13 bytes.
  auto second = ReadSecretDescriptor(fds[0]);
  ::close(fds[0]);
  ASSERT_TRUE(first && second) << first.message() << second.message();
  EXPECT_EQ(first->view(), "first");
  EXPECT_EQ(second->view(), "second");
  // The test counts on descriptor 987 not being open, so that read() fails.
  EXPECT_FALSE(ReadSecretDescriptor(987).ok());
}

}  // namespace
}  // namespace vq::console
