#include "token/pfx_import.h"

#include <gtest/gtest.h>

#include "alglib/pkcs12.h"
#include "codec/base64.h"
#include "platform/dialog/dialog.h"
#include "platform/settings/settings.h"
#include "tests/testing/soft_token_fixture.h"
#include "token/first_token_container.h"
#include "token/token_cert.h"

namespace vq::token {
namespace {

using vq::testing::kTestTokenPin;
using vq::testing::MakePfx;
using vq::testing::PfxOptions;
using vq::testing::Pkcs11Tool;

class PfxImportTest : public ::testing::Test {
 protected:
  // The module binds the algorithm library when it loads; this test program does it itself.
  static void SetUpTestSuite() { alglib::LoadPKCS12Table(); }
  static void TearDownTestSuite() { alglib::FreePKCS12Table(); }

  // The token of this test with scripted answers to the replacement question.
  void UseAnswers(const std::string& answers) {
    // The soft-token settings end in the [dialog] table, whose mode becomes scripted.
    settings_.reset();
    std::string toml = vq::testing::SoftTokenToml(dir);
    toml.replace(toml.find("mode = 'none'"), 13, "mode = 'scripted'\nanswers = [" + answers + "]");
    settings_.emplace(toml);
    dialog::RestartScriptedAnswers();
  }
  int Import(const vq::testing::PfxFixture& f, const std::string& password = "pass",
             const std::string& pin = kTestTokenPin) {
    return Number(ImportPFX(codec::Base64Encode(f.pfx), SecretU16(text16(password)),
                            SecretString(password), SecretString(pin)));
  }
  static std::u16string text16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
  }
  Bytes TokenCertificate() {
    std::size_t length = 0;
    if (ReadTokenCert(nullptr, length, 2) != TokenStep::Ok) return {};
    Bytes der(length + 1, 0);
    if (ReadTokenCert(der.data(), length, 2) != TokenStep::Ok) return {};
    der.resize(length);
    return der;
  }

  vq::testing::TempDir dir;
  std::optional<settings::ScopedOverride> settings_;
};

TEST_F(PfxImportTest, ImportsKeyAndCertificateAndAsksBeforeReplacing) {
  UseAnswers("'no', 'yes'");
  auto first = MakePfx(dir, "first", {.subject = "/CN=First Holder"});
  auto second = MakePfx(dir, "second", {.bits = 512, .subject = "/CN=Second Holder"});
  auto big = MakePfx(dir, "big", {.bits = 2048});

  EXPECT_EQ(Import(first), 0);  // an empty token: no question
  EXPECT_EQ(TokenCertificate(), first.certDer);
  // A key the blob cannot carry is refused before anything is asked or changed.
  EXPECT_EQ(Import(big), -21);
  EXPECT_EQ(Import(second), 1);  // "no"
  EXPECT_EQ(TokenCertificate(), first.certDer);
  EXPECT_EQ(Import(second), 0);  // "yes"
  EXPECT_EQ(TokenCertificate(), second.certDer);
  // Exhausted answers are no answer, which counts as No.
  EXPECT_EQ(Import(first), 1);
  EXPECT_EQ(TokenCertificate(), second.certDer);

  auto container = GetFirstTokenContainer();
  ASSERT_TRUE(container);
  EXPECT_TRUE(*container);
  auto listing = Pkcs11Tool(dir, std::string("--login --pin ") + kTestTokenPin + " --list-objects");
  EXPECT_NE(listing.output.find("Public Key Object; RSA 512 bits"), std::string::npos)
      << listing.output;
  EXPECT_NE(listing.output.find("Access:     sensitive"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("extractable"), std::string::npos) << listing.output;
  EXPECT_EQ(listing.output.find("RSA 1024 bits"), std::string::npos) << "the old key is gone";
}

TEST_F(PfxImportTest, EachFailureHasItsCodeAndChangesNothing) {
  UseAnswers("");
  auto f = MakePfx(dir, "f");
  EXPECT_EQ(Import(f, "pass", "not the pin"), -13);
  EXPECT_EQ(Import(f, "wrong"), -12);
  EXPECT_EQ(Number(ImportPFX(codec::Base64Encode(f.certDer), SecretU16(u"pass"),
                             SecretString("pass"), SecretString(kTestTokenPin))),
            -20);
  EXPECT_EQ(Number(ImportPFX("not base64 at all", SecretU16(u"pass"), SecretString("pass"),
                             SecretString(kTestTokenPin))),
            -20);
  auto none = GetFirstTokenContainer();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  // An empty PIN skips the PIN step; the PIN already in force is used.
  EXPECT_EQ(Import(f, "pass", kTestTokenPin), 0);
  EXPECT_EQ(Import(f, "pass", ""), 1);  // a container exists now and nobody answers
}

}  // namespace
}  // namespace vq::token
