// VQImportPFX end to end: a PFX moved into the default soft token, then VQKEYSignData signs with
// the imported key, and openssl verifies the message against the PFX's own certificate.
#include <gtest/gtest.h>

#include "tests/testing/soft_token_fixture.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

constexpr const char* kDefaultPin = "123456";  // token.initial_pin's default

std::string Base64Of(const TempDir& dir, ByteSpan bytes) {
  WriteFileBytes(dir / "import.b64.in", bytes);
  return Run("openssl base64 -A -in " + ShellQuote((dir / "import.b64.in").string())).output;
}

TEST(PfxImportMember, ImportedKeySignsAndVerifiesWithThePfxCertificate) {
  IsolateFromUsersSoftHsm();
  VqEnvironment env("[dialog]\nmode = 'scripted'\nanswers = ['no']\n");
  auto pfx = MakePfx(env.dir(), "holder", {.subject = "/CN=Import Holder"});
  auto other = MakePfx(env.dir(), "other", {.subject = "/CN=Other Holder"});
  const std::string text = "challenge 42";
  auto answers = env.Session({
      {{"member", "VQImportPFX"}, {"args", {Base64Of(env.dir(), pfx.pfx), "pass", kDefaultPin}}},
      {{"member", "VQKEYSignData"}, {"args", {text, kDefaultPin}}},
      // A second import asks before the container goes; "no" keeps the first key.
      {{"member", "VQImportPFX"}, {"args", {Base64Of(env.dir(), other.pfx), "pass", ""}}},
      {{"member", "VQImportPFX"}, {"args", {Base64Of(env.dir(), pfx.pfx), "wrong", ""}}},
      {{"member", "VQGetCertInfoFromKey"}, {"args", {2}}},
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["value"], 0) << answers[0];
  EXPECT_EQ(answers[0]["hresult"], 0);
  ASSERT_TRUE(answers[1]["value"].is_string()) << answers[1];
  const std::string out = answers[1]["value"];
  ASSERT_EQ(out.rfind("Import Holder&", 0), 0u) << out;
  Bytes message = Base64DecodeWithOpenssl(env.dir(), out.substr(out.find('&') + 1));
  auto report = InspectSignedMessage(env.dir(), message);
  EXPECT_TRUE(report.verified) << report.diagnostics;
  EXPECT_EQ(report.content, text);
  // The message verifies against the PFX's certificate as the trusted signer.
  WriteFileBytes(env.dir() / "imported.p7", message);
  auto check =
      vq::testing::Run("openssl smime -verify -inform DER -binary -noverify -nointern -certfile " +
                       ShellQuote(pfx.certPem.string()) + " -in " +
                       ShellQuote((env.dir() / "imported.p7").string()) + " -out /dev/null");
  EXPECT_EQ(check.exitCode, 0) << check.output;

  EXPECT_EQ(answers[2]["value"], 1);
  EXPECT_EQ(answers[2]["hresult"], 1);
  EXPECT_EQ(answers[3]["value"], -12);
  ASSERT_TRUE(answers[4]["value"].is_string());
  EXPECT_EQ(std::string(answers[4]["value"]).rfind("Import Holder&Test CA&", 0), 0u);
}

}  // namespace
}  // namespace vq::testing
