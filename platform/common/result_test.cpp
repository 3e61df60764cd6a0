#include "platform/common/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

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

// A call whose caller shows its failure to a person: the text is the whole failure.
Result<int, ErrorText> ParseDigit(char c) {
  if (c < '0' || c > '9') return ErrorText(std::string("not a digit: ") + c);
  return c - '0';
}

// The no-value form, handing on the first failure of the call it makes.
Result<void, ErrorText> CheckDigits(std::string_view text) {
  for (char c : text) {
    if (auto digit = ParseDigit(c); !digit) return digit.error();
  }
  return {};
}

TEST(ResultWithErrorText, CarriesTheValueOrTheMessage) {
  struct Case {
    char input;
    bool ok;
    int value;
    const char* message;
  };
  const Case cases[] = {
      {'7', true, 7, ""},
      {'0', true, 0, ""},
      {'x', false, 0, "not a digit: x"},
      {' ', false, 0, "not a digit:  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.input));
    auto digit = ParseDigit(c.input);
    EXPECT_EQ(digit.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(digit), c.ok);
    EXPECT_EQ(digit.message(), c.message);
    EXPECT_EQ(digit.value_or(-1), c.ok ? c.value : -1);
    // A failure equals no value, not even the one a success would hold.
    EXPECT_EQ(digit == c.value, c.ok);
    if (!c.ok) {
      EXPECT_EQ(digit.error().message(), c.message);
    }
  }
}

TEST(ResultWithErrorText, WithoutAValueSucceedsOrCarriesTheFirstFailure) {
  struct Case {
    const char* text;
    bool ok;
    const char* message;
  };
  const Case cases[] = {
      {"", true, ""},
      {"2024", true, ""},
      {"20x4", false, "not a digit: x"},
      {"a1b", false, "not a digit: a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto checked = CheckDigits(c.text);
    EXPECT_EQ(checked.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(checked), c.ok);
    EXPECT_EQ(checked.message(), c.message);
  }
}

// Owners and secrets cannot be copied: they leave the Result by moving.
TEST(ResultWithErrorText, HandsOverAMoveOnlyValue) {
  Result<std::unique_ptr<int>, ErrorText> made(std::make_unique<int>(5));
  ASSERT_TRUE(made);
  std::unique_ptr<int> owner = std::move(made).value();
  ASSERT_NE(owner, nullptr);
  EXPECT_EQ(*owner, 5);
}

TEST(ResultWithErrorTextDeathTest, TheValueOfAFailureAndTheErrorOfASuccessAbort) {
  EXPECT_DEATH((void)*ParseDigit('x'), "");
  EXPECT_DEATH((void)ParseDigit('1').error(), "");
  EXPECT_DEATH((void)CheckDigits("1").error(), "");
}

}  // namespace
}  // namespace vq
