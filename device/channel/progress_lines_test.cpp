#include "device/channel/progress_lines.h"

#include <gtest/gtest.h>

namespace vq::device {
namespace {

TEST(ProgressLinesTest, ReadBackAsWritten) {
  for (const char* line :
       {"found 2 5", "found 0 -1", "opened staged 17", "opened direct 13", "open-failed",
        "command 3 -252 fe0081480100", "command 17 2 fe0083680000 6a82", "result -22"}) {
    SCOPED_TRACE(line);
    std::optional<ProgressEvent> e = ParseProgressLine(line);
    ASSERT_TRUE(e);
    EXPECT_EQ(ProgressLine(*e), line);
  }
  for (const char* bad : {"", "found", "found 1", "found x 1", "opened sideways 3",
                          "command 1 0 fe0", "command 1 0 fe00 123456", "result", "hello 1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseProgressLine(bad));
  }
}

}  // namespace
}  // namespace vq::device
