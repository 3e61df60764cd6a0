/*
 * Checks that parsing a progress line and writing the event again gives the same text, and that
 * malformed lines give no event.
 */
#include "device/channel/progress_lines.h"

#include <gtest/gtest.h>

namespace vq::device {
namespace {

TEST(ProgressLinesTest, ReadBackAsWritten) {
  for (const char* line :
       {"found 2 5", "found 0 -1", "opened staged 17", "opened direct 13", "open-failed",
        "command 3 -252 fe0081480100", "command 17 2 fe0083680000 6a82", "result -22",
        "command 4 -253 fe0082140100 scsi 02 sense 020800", "command 5 -253 fe00810a0000 scsi 08",
        "command 6 -253 fe00810a0000 sense 052400", "command 7 -254 fe00812e0000fe"}) {
    SCOPED_TRACE(line);
    std::optional<ProgressEvent> e = ParseProgressLine(line);
    ASSERT_TRUE(e);
    EXPECT_EQ(ProgressLine(*e), line);
  }
  // Among these are an odd number of hex digits (fe0), a status word of three bytes, a keyword
  // without its value, and sense placed ahead of scsi, which pins the order of the optional
  // fields.
  for (const char* bad :
       {"", "found", "found 1", "found x 1", "opened sideways 3", "command 1 0 fe0",
        "command 1 0 fe00 123456", "result", "hello 1", "command 1 -253 fe00 scsi",
        "command 1 -253 fe00 scsi 0202", "command 1 -253 fe00 sense 0208",
        "command 1 -253 fe00 sense 020800 x", "command 1 -253 fe00 sense 020800 scsi 02"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ParseProgressLine(bad));
  }
}

}  // namespace
}  // namespace vq::device
