#include "platform/common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace vq {
namespace {

enum class [[nodiscard]] TestStatus { Ok, Missing, Broken };

Result<std::string, TestStatus> Lookup(bool present) {
  if (!present) return TestStatus::Missing;
  return std::string("found");
}

TEST(Result, CarriesTheValueOrTheStatus) {
  auto hit = Lookup(true);
  ASSERT_TRUE(hit.ok());
  EXPECT_EQ(hit.status(), TestStatus::Ok);
  EXPECT_EQ(*hit, "found");
  EXPECT_EQ(hit->size(), 5u);

  auto miss = Lookup(false);
  EXPECT_FALSE(miss);
  EXPECT_EQ(miss.status(), TestStatus::Missing);
  EXPECT_EQ(miss.value_or("fallback"), "fallback");

  // Compared with a value as an optional is: a failure equals nothing, not even an empty value.
  EXPECT_TRUE(hit == "found");
  EXPECT_TRUE(hit != std::string("other"));
  EXPECT_FALSE(miss == "");
  EXPECT_FALSE(miss == std::string());
}

TEST(ResultDeathTest, ValueOfAFailureAndOkAsAFailureAbort) {
  EXPECT_DEATH((void)*Lookup(false), "");
  EXPECT_DEATH(((void)Result<int, TestStatus>(TestStatus::Ok)), "");
}

}  // namespace
}  // namespace vq
