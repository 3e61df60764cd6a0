#include "platform/text/local_chars.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/settings/settings.h"
#include "platform/text/local_text.h"

namespace vq::text {
namespace {

constexpr auto npos = std::string_view::npos;

// Two-byte characters whose second byte is 0x5C are no backslash in their code page; a real
// backslash is found at its byte offset wherever it stands.
TEST(FindLocalChar, WalksByCharactersOfTheCodePage) {
  const struct {
    const char* codePage;
    const char* utf8;
    std::size_t expected;  // byte offset in the code page's text
  } cases[] = {
      {"GBK", "陳誠", npos},
      {"GBK", "誠\\x", 2},
      {"GBK", "謀診禱衆", npos},
      {"GB18030", "王衆", npos},
      {"GB18030", "€衆\\", 4},
      {"BIG5", "許功蓋", npos},
      {"CP932", "ソ表\\", 4},
      {"UTF-8", "a\\b", 1},
      {"UTF-8", "誠", npos},
      {"NO-SUCH-CODE-PAGE", "ab\\", 2},  // taken as UTF-8, like every conversion
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.codePage) + " " + c.utf8);
    settings::ScopedOverride cp(std::string("codepage = \"") + c.codePage + "\"\n");
    const std::string local = std::string(c.codePage) == "NO-SUCH-CODE-PAGE"
                                  ? c.utf8
                                  : Recode(c.utf8, "UTF-8", c.codePage);
    ASSERT_FALSE(local.empty());
    EXPECT_EQ(FindLocalChar(local, '\\'), c.expected);
  }
}

TEST(FindLocalChar, UndecodableBytesStandForThemselves) {
  settings::ScopedOverride gbk("codepage = \"GBK\"\n");
  EXPECT_EQ(FindLocalChar("\xFF\\", '\\'), 1u);      // 0xFF leads no GBK character
  EXPECT_EQ(FindLocalChar("ab\xD5", '\\'), npos);    // cut off after a lead byte
  EXPECT_EQ(FindLocalChar("ab\xD5\\", '\\'), npos);  // ... and whole again: 誠
  EXPECT_EQ(FindLocalChar("\\", '\\'), 0u);
  EXPECT_EQ(FindLocalChar("", '\\'), npos);
}

}  // namespace
}  // namespace vq::text
