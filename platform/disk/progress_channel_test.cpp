/*
 * Exercises the channel over real descriptors: a round trip with a reader thread, the values for
 * which no writer is made, and a write after the peer has closed. Each test sets the environment
 * variable itself and unsets it at its end, because the variable belongs to the whole process and
 * would otherwise reach the next test.
 */
#include "platform/disk/progress_channel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>  // NOLINT(modernize-deprecated-headers): setenv and unsetenv are POSIX's
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace vq::disk {
namespace {

TEST(ProgressChannelTest, LinesWrittenThroughTheAnnouncedDescriptorReachTheListener) {
  ::setenv(kProgressFdVariable, "earlier", 1);
  auto started = ProgressListener::Start();
  ASSERT_TRUE(started) << started.message();
  std::unique_ptr<ProgressListener> listener = std::move(started).value();
  ASSERT_NE(listener, nullptr);
  std::optional<ProgressWriter> writer = ProgressWriter::FromEnvironment();
  ASSERT_TRUE(writer);
  std::vector<std::string> lines;
  std::thread reader([&] {
    while (auto line = listener->ReadLine()) lines.push_back(*line);
  });
  writer->WriteLine("found 1 0");
  writer->WriteLine("");
  // With its newline this is 3001 bytes against ReadLine's 512-byte chunk, so the line has to be
  // put together from at least six reads.
  writer->WriteLine(std::string(3000, 'x'));
  // Has to come before join: while the writing end is open the reader blocks in read, and join
  // would not return.
  listener->CloseWriter();
  reader.join();
  EXPECT_EQ(lines, (std::vector<std::string>{"found 1 0", "", std::string(3000, 'x')}));
  EXPECT_STREQ(::getenv(kProgressFdVariable), "earlier") << "the earlier value comes back";
  ::unsetenv(kProgressFdVariable);
}

TEST(ProgressChannelTest, OnlyADescriptorOpenForWritingIsUsed) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string readEnd = std::to_string(fds[0]), writeEnd = std::to_string(fds[1]);
  // The first four fail while parsing; 99999 parses but is expected not to be open, and the pipe's
  // read end is open with the wrong access mode.
  for (const std::string& value : {std::string(), std::string("abc"), std::string("-1"),
                                   std::string("3x"), std::string("99999"), readEnd}) {
    SCOPED_TRACE("VQ_TOVRIN_PROGRESS_FD=" + value);
    ::setenv(kProgressFdVariable, value.c_str(), 1);
    EXPECT_FALSE(ProgressWriter::FromEnvironment());
  }
  ::setenv(kProgressFdVariable, writeEnd.c_str(), 1);
  EXPECT_TRUE(ProgressWriter::FromEnvironment()) << "a pipe serves as well as a socket";
  ::unsetenv(kProgressFdVariable);
  EXPECT_FALSE(ProgressWriter::FromEnvironment());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(ProgressChannelTest, AReaderThatWentAwayIsNoError) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  ::close(fds[0]);
  ::setenv(kProgressFdVariable, std::to_string(fds[1]).c_str(), 1);
  // A writer is still made although the peer is closed, since fcntl reports only the access mode;
  // the failure first shows in send.
  std::optional<ProgressWriter> writer = ProgressWriter::FromEnvironment();
  ASSERT_TRUE(writer);
  writer->WriteLine("command 1 0 fe00812c0000");  // would raise SIGPIPE through write()
  ::unsetenv(kProgressFdVariable);
  ::close(fds[1]);
}

}  // namespace
}  // namespace vq::disk
