#include "apps/cli/cert_report.h"

#include <gtest/gtest.h>

namespace vq::cli {
namespace {

// The test process sets no language: English, whatever the environment says.
TEST(CertReport, SplitsTheFieldsAndGivesDatesInIsoForm) {
  const struct {
    const char* info;
    std::vector<std::string> lines;
  } cases[] = {
      {"Alice&Test CA&2006年3月1日&2007年1月5日",
       {"subject:    Alice", "issuer:     Test CA", "valid from: 2006-03-01",
        "valid to:   2007-01-05"}},
      // Names that hold "&" themselves cannot be told apart; the dates still can.
      {"A&B&C&2026年12月22日&2027年12月22日",
       {"names:      A&B&C", "valid from: 2026-12-22", "valid to:   2027-12-22"}},
      // A date of another form stays as it came.
      {"Alice&Test CA&March 2006&2007年1月5日x",
       {"subject:    Alice", "issuer:     Test CA", "valid from: March 2006",
        "valid to:   2007年1月5日x"}},
      {"not a report", {"report:     not a report"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.info);
    EXPECT_EQ(CertInfoLines(c.info, 11), c.lines);
    EXPECT_EQ(CertInfoFields(c.info)["text"], c.info);
  }
  EXPECT_EQ(ReportTime("2026-12-22 15:02:02 UTC"), "2026-12-22 15:02:02 UTC");
}

}  // namespace
}  // namespace vq::cli
