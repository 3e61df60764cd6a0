#include "platform/text/local_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/settings/settings.h"
#include "platform/text/bstr.h"

namespace vq::text {
namespace {

TEST(LocalText, Utf8CodePageRoundTripsSurrogatePairsAndStopsAtZero) {
  settings::ScopedOverride o("codepage = \"UTF-8\"");
  std::u16string wide = u"A\u5317\U0001F600z";
  std::string local = WideToLocal(wide);
  EXPECT_EQ(local, "A\xE5\x8C\x97\xF0\x9F\x98\x80z");
  EXPECT_EQ(LocalToWide(local), wide);
  EXPECT_EQ(WideToLocal(std::u16string(u"ab\0cd", 5)), "ab");
  // A lone surrogate cannot be represented: it becomes the default character.
  EXPECT_EQ(WideToLocal(std::u16string(u"a") + char16_t(0xD800) + u"b"), "a?b");
}

TEST(LocalText, GbkAndGb18030) {
  struct Case {
    const char* codepage;
    std::u16string wide;
    std::string local;
  } cases[] = {
      {"GBK", u"北京贝摩", "\xB1\xB1\xBE\xA9\xB1\xB4\xC4\xA6"},
      {"GB18030", u"北京", "\xB1\xB1\xBE\xA9"},
      {"GBK", u"a\U0001F600b", "a?b"},  // not in GBK: one default character for the pair
      {"GB18030", u"\U0001F600", "\x94\x39\xFC\x36"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codepage);
    settings::ScopedOverride o(std::string("codepage = \"") + c.codepage + "\"");
    EXPECT_EQ(WideToLocal(c.wide), c.local);
    if (c.local.find('?') == std::string::npos) {
      EXPECT_EQ(LocalToWide(c.local), c.wide);
    }
  }
  settings::ScopedOverride o("codepage = \"GBK\"");
  // A cut double-byte character and an invalid byte both become U+FFFD.
  EXPECT_EQ(LocalToWide("a\xB1"), u"a\uFFFD");
  EXPECT_EQ(WideToLocalSecret(u"密码").view(), "\xC3\xDC\xC2\xEB");
}

// The one-pass widening answers as the two-step test and widening do, at every length across
// the 16- and 32-byte blocks and wherever the unit that is no plain ASCII stands.
TEST(LocalText, WidenIfPlainAsciiAgreesWithTheTwoSteps) {
  settings::ScopedOverride o("codepage = \"UTF-8\"");
  EXPECT_TRUE(CodePageKeepsAscii());
  for (std::size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 64, 100, 3400}) {
    std::string plain;
    for (std::size_t i = 0; i < n; ++i) plain += static_cast<char>('A' + i % 58);
    const struct {
      char unit;
      bool plainAscii;
    } inserts[] = {{'\0', false}, {'\x80', false}, {'\xE5', false}, {'\x7F', false},
                   {'\x1F', false}, {'\t', true},  {'\n', true},    {'\r', true}};
    std::vector<std::string> texts{plain};
    for (const auto& in : inserts) {
      for (std::size_t at : {std::size_t{0}, n / 2, n == 0 ? 0 : n - 1}) {
        if (at >= n) continue;
        std::string t = plain;
        t[at] = in.unit;
        texts.push_back(t);
      }
    }
    for (const std::string& t : texts) {
      SCOPED_TRACE(testing::Message() << "length " << n << ": " << testing::PrintToString(t));
      std::u16string out(t.size(), u'\xFFFF');
      const bool widened = WidenIfPlainAscii(t, out.data());
      EXPECT_EQ(widened, ConvertsUnitForUnit(t));
      if (widened) {
        EXPECT_EQ(out, LocalToWide(t));
      }
    }
  }
  settings::ScopedOverride utf7("codepage = \"UTF-7\"");
  EXPECT_FALSE(CodePageKeepsAscii());  // "+" begins a shifted sequence there
}

TEST(Bstr, CountedNullAndByteLengths) {
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  Bstr b(std::u16string_view(u"a\0b", 3));
  EXPECT_EQ(SysStringLen(b.get()), 3u);
  EXPECT_EQ(SysStringByteLen(b.get()), 6u);
  EXPECT_EQ(UntilZero(b.get()), u"a");
  EXPECT_EQ(b.get()[3], u'\0');
  Bstr odd = Bstr::Adopt(SysAllocStringByteLen("xyz", 3));
  EXPECT_EQ(SysStringByteLen(odd.get()), 3u);
  EXPECT_EQ(SysStringLen(odd.get()), 1u);
  Bstr s = Bstr::Adopt(SysAllocString(u"hello"));
  EXPECT_EQ(s.view(), u"hello");
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
}

}  // namespace
}  // namespace vq::text
