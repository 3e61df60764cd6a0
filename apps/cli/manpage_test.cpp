/*
 * Pins the roff that ManPage and RoffEscape produce: a small command tree with nested, required
 * and hidden entries is rendered and searched for exact fragments, and the escapes are compared
 * with literal results.
 */
#include "apps/cli/manpage.h"

#include <gtest/gtest.h>

namespace vq::cli {
namespace {

TEST(ManPage, WalksTheCommandTreeAndLeavesHiddenCommandsOut) {
  CLI::App app{"vq - a test"};
  std::string file;
  bool flag = false;
  CLI::App* store = app.add_subcommand("store", "The store");
  CLI::App* imp = store->add_subcommand("import", "Import a PFX");
  // A name without dashes makes a positional; being required, it appears in the synopsis without
  // brackets.
  imp->add_option("file", file, "The PFX file")->required();
  imp->add_option("--password-file", file, "Read the password from FILE")->type_name("FILE");
  imp->add_flag("--json", flag, "Print JSON");
  app.add_subcommand("secret", "not shown")->group("");
  const std::string page = ManPage(app, "3.2", ".SH EXTRA\n");
  for (const char* needle :
       {".TH vq 1", ".SH NAME\nvq \\- a test\n", ".SS \"vq store import\"",
        R"(\fBvq store import\fR [\fIOPTIONS\fR] \fIfile\fR)",
        ".TP\n\\-\\-password\\-file \\fIFILE\\fR\nRead the password from FILE\n",
        ".TP\n\\-\\-json\nPrint JSON\n", ".SH EXTRA\n"}) {
    SCOPED_TRACE(needle);
    EXPECT_NE(page.find(needle), std::string::npos) << page;
  }
  // The hidden command's description lacks this word, so a match could only come from its name.
  EXPECT_EQ(page.find("secret"), std::string::npos);
}

TEST(RoffEscape, KeepsTextLiteral) {
  EXPECT_EQ(RoffEscape("a-b\\c"), "a\\-b\\ec");
  EXPECT_EQ(RoffEscape(".start\n'quote"), "\\&.start\n\\&'quote");
}

}  // namespace
}  // namespace vq::cli
