#include "platform/text/translation.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vq::text {
namespace {

TEST(FillPlaceholders, ReplacesNumberedPlacesInAnyOrder) {
  struct Case {
    const char* pattern;
    const char* expected;
  } cases[] = {
      {"{0} and {1}", "a and b"}, {"{1} before {0}", "b before a"},
      {"{0}{0}", "aa"},           {"{2} has no argument", "{2} has no argument"},
      {"{x} {", "{x} {"},         {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(FillPlaceholders(c.pattern, {"a", "b"}), c.expected);
  }
}

// One process, one language: the environment is read once, as a program does at its start.
TEST(Translation, ChineseFromLangEvenWithoutTheSystemLocale) {
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("LANG", "zh_CN.UTF-8", 1);
  UseLanguageOfEnvironment();
  EXPECT_TRUE(ChineseTexts()) << ActiveLanguage();
  EXPECT_STREQ(Tr("yes"), "是");
  EXPECT_EQ(Tr("unknown text {0}", {"x"}), "unknown text x");
}

}  // namespace
}  // namespace vq::text
