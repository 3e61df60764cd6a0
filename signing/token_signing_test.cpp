#include "signing/token_signing.h"

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "platform/provider/context.h"
#include "platform/settings/settings.h"
#include "signing/output_forms.h"
#include "tests/testing/soft_token_fixture.h"
#include "token/key_members.h"
#include "token/present_token_pin.h"

namespace vq::signing {
namespace {

using vq::testing::kTestTokenPin;
constexpr const char* kProvider = "BELMOR VELNARD CSP1.0.0";

class SignWithTokenTest : public ::testing::Test {
 protected:
  // A container with a signature key and, installed in the default container, the certificate
  // made for that key (the first container made is the default one).
  Bytes Enrol(const std::string& container, const std::string& subject) {
    auto modulus = token::GenAndExportKey(container, SecretString(kTestTokenPin), 2);
    EXPECT_TRUE(modulus);
    if (!modulus) return {};
    Bytes cert =
        vq::testing::CertificateForModulus(dir, codec::Base64Decode(*modulus), subject, container);
    return cert;
  }
  static void Install(std::string_view container, ByteSpan cert) {
    auto context = provider::Context::open(kProvider, container, 0);
    ASSERT_TRUE(context);
    auto key = context->userKey(provider::AT_SIGNATURE);
    ASSERT_TRUE(key);
    ASSERT_EQ(key->setParam(provider::KP_CERTIFICATE, cert, 0), provider::Status::Ok);
  }
  void ExpectSigned(const SignatureArea& area, std::string_view text, std::string_view signer,
                    ByteSpan cert) {
    auto parts = SplitNamedArea(area);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->signerName, signer);
    auto report = vq::testing::InspectSignedMessage(dir, parts->message);
    EXPECT_TRUE(report.verified) << report.diagnostics;
    EXPECT_EQ(report.content, text);
    EXPECT_TRUE(report.digestIsMd5);
    EXPECT_FALSE(report.hasSignedAttributes);
    EXPECT_EQ(report.certificateCount, 1);
    vq::testing::WriteFileBytes(dir / "expected.der", cert);
    auto pem = vq::testing::Run("openssl x509 -inform DER -in " +
                                vq::testing::ShellQuote((dir / "expected.der").string()));
    EXPECT_NE(report.signerCertPem.find(pem.output), std::string::npos) << report.signerCertPem;
  }

  vq::testing::TempDir dir;
  settings::ScopedOverride settings{vq::testing::SoftTokenToml(dir)};
};

TEST_F(SignWithTokenTest, SignsWithTheTokensCertificateAndKey) {
  const Bytes cert = Enrol("holder", "/CN=Token Holder/O=Belmor");
  ASSERT_EQ(
      Number(token::ImportX509Cert(codec::Base64Encode(cert), SecretString(kTestTokenPin), 2)), 0);
  for (std::string_view container : {"", "holder"}) {
    SCOPED_TRACE(std::string(container));
    SignatureArea area;
    ASSERT_TRUE(SignWithToken("text to sign", container, kProvider, area));
    ExpectSigned(area, "text to sign", "Token Holder", cert);
  }
}

TEST_F(SignWithTokenTest, FailsWhereTheProviderContainerKeyOrCertificateIsMissing) {
  SignatureArea area;
  EXPECT_FALSE(SignWithToken("t", "", kProvider, area)) << "an empty token";
  const Bytes cert = Enrol("holder", "/CN=Token Holder");
  EXPECT_FALSE(SignWithToken("t", "", kProvider, area)) << "no certificate yet";
  Install("holder", cert);
  EXPECT_TRUE(SignWithToken("t", "", kProvider, area));
  EXPECT_FALSE(SignWithToken("t", "missing", kProvider, area));
  EXPECT_FALSE(SignWithToken("t", "", "Other CSP", area));
  EXPECT_FALSE(SignWithToken("t", "", "", area));
  // No PIN in force and nobody to ask.
  EXPECT_EQ(token::PresentTokenPin(SecretString("wrong pin")), token::TokenStep::Failed);
  EXPECT_FALSE(SignWithToken("t", "", kProvider, area));
}

TEST_F(SignWithTokenTest, MessageTooLargeForTheAreaFails) {
  Install("holder", Enrol("holder", "/CN=Token Holder"));
  SignatureArea area;
  EXPECT_FALSE(SignWithToken(std::string(kSignatureAreaSize, 'x'), "", kProvider, area));
  EXPECT_TRUE(SignWithToken(std::string(8000, 'x'), "", kProvider, area));
}

// The key that signs is always the signature key of the default container of the token
// provider; a certificate read from elsewhere that is not that key's must not be signed with.
TEST_F(SignWithTokenTest, CertificateOfAnotherKeyIsRefusedRatherThanSignedWithTheWrongKey) {
  const Bytes first = Enrol("first", "/CN=First Holder");
  const Bytes second = Enrol("second", "/CN=Second Holder");
  Install("first", first);
  Install("second", second);
  SignatureArea area;
  EXPECT_TRUE(SignWithToken("t", "first", kProvider, area));
  EXPECT_FALSE(SignWithToken("t", "second", kProvider, area));

  // A provider name that reaches the same token by another table entry signs only when its
  // certificate is the default key's.
  settings::ScopedOverride other(vq::testing::SoftTokenToml(
      dir, std::string("[providers.'Second CSP']\nmodule = '") + vq::testing::kSoftHsmModulePath +
               "'\ntoken_label = 'VQ_Tovrin'\n"));
  ASSERT_EQ(token::PresentTokenPin(SecretString(kTestTokenPin)), token::TokenStep::Ok);
  EXPECT_TRUE(SignWithToken("t", "", "Second CSP", area));
  ExpectSigned(area, "t", "First Holder", first);
  EXPECT_FALSE(SignWithToken("t", "second", "Second CSP", area));

  // The default container holding a certificate for some other key fails as well.
  Install("first", second);
  EXPECT_FALSE(SignWithToken("t", "", kProvider, area));
}

}  // namespace
}  // namespace vq::signing
