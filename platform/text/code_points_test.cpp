#include "platform/text/code_points.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vq::text {
namespace {

struct Seen {
  char32_t value;
  std::size_t offset;
  std::size_t units;
  bool lone;
  bool operator==(const Seen&) const = default;
};

std::vector<Seen> Walk(std::u16string_view wide) {
  std::vector<Seen> out;
  for (const CodePoint c : CodePoints(wide)) out.push_back({c.value, c.offset, c.units, c.lone()});
  return out;
}

TEST(CodePoints, PairsJoinAndLoneSurrogatesStandForThemselves) {
  const char16_t high = 0xD83D, low = 0xDE00;
  struct Case {
    const char* name;
    std::u16string wide;
    std::vector<Seen> expected;
  } cases[] = {
      {"empty", u"", {}},
      {"plain", u"a\u5317", {{U'a', 0, 1, false}, {U'\u5317', 1, 1, false}}},
      {"pair", u"x\U0001F600y",
       {{U'x', 0, 1, false}, {U'\U0001F600', 1, 2, false}, {U'y', 3, 1, false}}},
      {"highest pair", u"\U0010FFFF", {{U'\U0010FFFF', 0, 2, false}}},
      {"high at the end", std::u16string(u"a") + high, {{U'a', 0, 1, false}, {high, 1, 1, true}}},
      {"low first", std::u16string(1, low) + u"a", {{low, 0, 1, true}, {U'a', 1, 1, false}}},
      {"high before a letter", std::u16string(1, high) + u"a",
       {{high, 0, 1, true}, {U'a', 1, 1, false}}},
      {"two highs then a low", std::u16string{high, high, low},
       {{high, 0, 1, true}, {U'\U0001F600', 1, 2, false}}},
      {"reversed pair", std::u16string{low, high}, {{low, 0, 1, true}, {high, 1, 1, true}}},
      {"zero unit kept", std::u16string(u"a\0b", 3),
       {{U'a', 0, 1, false}, {0, 1, 1, false}, {U'b', 2, 1, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Walk(c.wide), c.expected);
  }
}

TEST(CodePoints, EveryUnitIsCoveredOnceAndInOrder) {
  std::u16string wide;
  for (char16_t u : {u'a', char16_t(0xDBFF), char16_t(0xDFFF), char16_t(0xDC00), u'z',
                     char16_t(0xD800)}) {
    wide += u;
  }
  std::size_t next = 0;
  for (const CodePoint c : CodePoints(wide)) {
    EXPECT_EQ(c.offset, next);
    EXPECT_EQ(CodePointAt(wide, c.offset).value, c.value);
    next += c.units;
  }
  EXPECT_EQ(next, wide.size());
}

}  // namespace
}  // namespace vq::text
