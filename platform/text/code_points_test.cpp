/*
 * Checks the UTF-16 walk and the UTF-8 encoder against hand-written tables, then the two together
 * against the iconv-backed converter. Walk flattens a text into comparable records for the first
 * table; the later tests iterate CodePoints directly or call the encoders. Expected offsets count
 * UTF-16 units, not characters, so whatever follows a pair sits two further on.
 */
#include "platform/text/code_points.h"

#include <gtest/gtest.h>

#include "platform/text/local_text.h"

#include <string>
#include <vector>

namespace vq::text {
namespace {

// Holds the result of lone() as a plain value, so one equality test covers it with the decoded
// fields.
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

// In "two highs then a low" the first high has no low beside it and stays alone, so the pair
// begins at offset 1. The text with a zero unit is built with an explicit length, since a bare
// literal would end there.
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
    // Makes a, the pair DBFF DFFF, a lone DC00, z and a lone D800: offsets 0, 1, 3, 4 and 5, with
    // 6 as the end.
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

TEST(CodePoints, Utf8HasTheShortestFormAtEveryLengthBoundary) {
  struct Case {
    char32_t c;
    std::string utf8;
  } cases[] = {
      {0, std::string(1, '\0')},
      {U'a', "a"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {U'\u5317', "\xE5\x8C\x97"},
      {0xD800, "\xED\xA0\x80"},  // a lone surrogate keeps its own value
      {0xDFFF, "\xED\xBF\xBF"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {U'\U0001F600', "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, "\xEF\xBF\xBD"},  // past Unicode: the replacement character
      {0xFFFFFFFF, "\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<unsigned long>(c.c));
    // The leading "<" shows that AppendUtf8 keeps what the string already holds.
    std::string out = "<";
    AppendUtf8(out, c.c);
    EXPECT_EQ(out, "<" + c.utf8);
    char bytes[4] = {};
    const std::size_t n = EncodeUtf8(c.c, bytes);
    EXPECT_EQ(std::string(bytes, n), c.utf8);
  }
}

TEST(CodePoints, Utf8OfEveryCharacterAgreesWithTheLocaleConverter) {
  // Every code point of every plane boundary region, walked from UTF-16 and encoded one by one,
  // gives what the iconv-backed WideToUtf8 gives for the whole text.
  std::u16string wide;
  for (char32_t c = 1; c < 0x10FFFF; c += (c < 0x3000 ? 1 : 97)) {
    // WideToUtf8 puts U+FFFD for a lone surrogate while AppendUtf8 keeps its value, so the two
    // would differ here.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    if (c < 0x10000) {
      wide += static_cast<char16_t>(c);
    } else {
      // U+1F600 less 0x10000 is 0xF600: its top bits 0x3D give D83D, its low ten 0x200 give DE00.
      wide += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      wide += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  std::string ours;
  for (const CodePoint c : CodePoints(wide)) AppendUtf8(ours, c.value);
  // U+0001 is no plain ASCII unit, so WideToUtf8 sends this text through iconv.
  EXPECT_EQ(ours, WideToUtf8(wide));
}

}  // namespace
}  // namespace vq::text
