/*
 * Holds the generated member reference to the checked-in document and to the member table. The
 * first test compares whole texts; the second looks for each member's section and example, then
 * for a few fixed lines.
 */
#include "apps/cli/members_doc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace vq::cli {
namespace {

TEST(MembersDoc, TheCheckedInReferenceIsWhatTheTablesGive) {
  // Read in binary so that newlines are compared as stored. A file that cannot be opened gives an
  // empty text and fails the comparison.
  std::ifstream in(std::string(VQ_SOURCE_DIR) + "/docs/members.md", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), MembersMarkdown())
      << "docs/members.md is stale: cmake --build build --target members_doc";
}

TEST(MembersDoc, EveryMemberHasItsSectionExampleAndCodes) {
  const std::string md = MembersMarkdown();
  for (const control::MemberInfo& m : control::Members()) {
    SCOPED_TRACE(m.name);
    EXPECT_NE(md.find("\n## " + std::to_string(m.dispid) + " " + std::string(m.name) + "\n"),
              std::string::npos);
    EXPECT_NE(md.find("```sh\n" + ExampleCall(m) + "\n```"), std::string::npos);
    // An example passes as many arguments as the member takes.
    const std::string call = ExampleCall(m);
    // Counts spaces outside quotes, so a quoted command substitution is one argument. "vq call
    // NAME" has two, and each input adds one: two inputs make four.
    std::size_t words = 0;
    bool inQuote = false;
    char quote = 0;
    for (const char c : call) {
      if (inQuote) {
        inQuote = c != quote;
      } else if (c == '\'' || c == '"') {
        inQuote = true;
        quote = c;
      } else if (c == ' ') {
        ++words;
      }
    }
    EXPECT_EQ(words, 2 + m.inputs.size()) << call;
  }
  EXPECT_EQ(MemberSignature(*control::FindMember(std::string_view("VQImportPFXToReg"))),
            "VQImportPFXToReg(BSTR strPfxCert, BSTR strPass) -> INT iSuccess");
  EXPECT_NE(md.find("| -21 | no token was found | 未找到令牌 |"), std::string::npos);
  EXPECT_NE(md.find("Codes -4 to -10, -15 to -19 and -27 to -28 are not used"), std::string::npos);
}

}  // namespace
}  // namespace vq::cli
