// The password change as a script drives it: a stored PFX re-encrypted, then signed with.
#include <gtest/gtest.h>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

// The PFX file as Base64 text, encoded by the openssl command.
std::string Base64Of(const PfxFixture& fixture) {
  // -A keeps the Base64 on one line, and the loop drops any line ending left, because the text is
  // passed as a script argument and later compared whole with what VQGetPFXByCID returns.
  std::string text = Run("openssl base64 -A -in " + ShellQuote(fixture.pfxFile.string())).output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(PfxPasswordSession, StoredPfxChangesPasswordAndSignsWithTheNewOne) {
  VqEnvironment env("[dialog]\nmode = \"scripted\"\n");
  PfxOptions options;
  options.password = "old";
  // MakePfx leaves the subject at its default, CN=Test Signer, which is the name the CID members
  // below use to find the stored PFX.
  const std::string pfx = Base64Of(MakePfx(env.dir(), "p", options));

  // The calls build on each other: the import stores the PFX, the refused change must leave it
  // under "old" so that the next change succeeds, and after that "new" signs and "old" is refused.
  // The last two calls take the PFX as an argument, so its password is still "old" there.
  auto answers = env.Session({
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "old"}}},
      {{"member", "VQModifyPFXPassByCID"}, {"args", {"Test Signer", "wrong", "new"}}},
      {{"member", "VQModifyPFXPassByCID"}, {"args", {"Test Signer", "old", "new"}}},
      {{"member", "VQCIDSignData"}, {"args", {"text", "Test Signer", "new"}}},
      {{"member", "VQCIDSignData"}, {"args", {"text", "Test Signer", "old"}}},
      {{"member", "VQModifyPFXPass"}, {"args", {pfx, "wrong", "x"}}},
      {{"member", "VQModifyPFXPass"}, {"args", {pfx, "old", "x"}}},
  });
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0]["value"], 0);
  EXPECT_EQ(answers[1]["value"], -26);
  EXPECT_EQ(answers[1]["lastResultCode"], -12);  // why the change failed
  EXPECT_EQ(answers[2]["value"], 0);
  EXPECT_EQ(answers[2]["lastResultCode"], -12);  // a success leaves it as it was

  // Signer name, "&", Base64 of the signed message.
  ASSERT_TRUE(answers[3]["value"].is_string()) << answers[3];
  const std::string output = answers[3]["value"].get<std::string>();
  ASSERT_EQ(output.rfind("Test Signer&", 0), 0u) << output;
  // The name is 11 characters, so find gives 11 and the Base64 starts at 12. The prefix check
  // above has to pass first: with no "&", npos + 1 would wrap to 0 and the whole text would be
  // decoded.
  const auto signedWithNew = InspectSignedMessage(
      env.dir(), Base64DecodeWithOpenssl(env.dir(), output.substr(output.find('&') + 1)));
  EXPECT_TRUE(signedWithNew.verified) << signedWithNew.diagnostics;
  EXPECT_EQ(signedWithNew.content, "text");
  EXPECT_EQ(answers[4]["value"], nullptr);
  EXPECT_NE(answers[4]["lastResultCode"], 0);

  EXPECT_EQ(answers[5]["value"], nullptr);
  EXPECT_EQ(answers[5]["lastResultCode"], -12);
  ASSERT_TRUE(answers[6]["value"].is_string());
  EXPECT_EQ(answers[6]["hresult"], 0);
  EXPECT_EQ(answers[6]["lastResultCode"], -12);
}

TEST(PfxPasswordSession, WithoutTheAlgorithmLibraryOnlyThePasswordChangeFails) {
  VqEnvironment env("[alglib]\nfile = \"libvq-no-such-alglib.so.3\"\n");
  PfxOptions options;
  options.password = "old";
  const std::string pfx = Base64Of(MakePfx(env.dir(), "p", options));

  // The version call has to succeed under the same settings, which shows that the module starts
  // without the library.
  auto version = env.Vq("call VQGetVersion");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(json::parse(version.output)["value"], "3.2");

  auto answers = env.Session({
      {{"member", "VQModifyPFXPass"}, {"args", {pfx, "old", "new"}}},
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "old"}}},
      {{"member", "VQCIDSignData"}, {"args", {"text", "Test Signer", "old"}}},
      {{"member", "VQModifyPFXPassByCID"}, {"args", {"Test Signer", "old", "new"}}},
      {{"member", "VQGetPFXByCID"}, {"args", {"Test Signer"}}},
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["value"], nullptr);
  EXPECT_EQ(answers[0]["lastResultCode"], -21);
  EXPECT_EQ(answers[1]["value"], 0);
  EXPECT_TRUE(answers[2]["value"].is_string()) << answers[2];
  // The member returns -26 here as it does for a wrong password; the last result code tells the
  // two apart, -21 here against -12 there.
  EXPECT_EQ(answers[3]["value"], -26);
  EXPECT_EQ(answers[3]["lastResultCode"], -21);
  EXPECT_EQ(answers[4]["value"], pfx);  // untouched
}

}  // namespace
}  // namespace vq::testing
