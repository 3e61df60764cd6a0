/*
 * Checks GetCertInfoFromKey against a software token whose files live in the fixture's temporary
 * directory. Enrol makes a key pair, has a certificate issued for its modulus and imports that
 * into the token, which is the state a successful read needs.
 */
#include "store/cert_info_from_key.h"

#include <gtest/gtest.h>

#include "codec/base64.h"
#include "platform/crypto/certificate.h"
#include "platform/settings/settings.h"
#include "store/cert_info.h"
#include "tests/testing/soft_token_fixture.h"
#include "token/key_members.h"
#include "token/present_token_pin.h"

namespace vq::store {
namespace {

using vq::testing::kTestTokenPin;

class CertInfoFromKeyTest : public ::testing::Test {
 protected:
  // A key pair of that key spec with its certificate, on the default container.
  Bytes Enrol(std::uint32_t keySpec, const std::string& subject) {
    auto modulus =
        token::GenAndExportKey("c" + std::to_string(keySpec), SecretString(kTestTokenPin), keySpec);
    EXPECT_TRUE(modulus);
    // ASSERT macros need a function returning void, so the failure is recorded with EXPECT and
    // empty bytes are returned before the missing modulus could be dereferenced.
    if (!modulus) return {};
    Bytes cert = vq::testing::CertificateForModulus(dir, codec::Base64Decode(*modulus), subject,
                                                    "k" + std::to_string(keySpec));
    EXPECT_EQ(Number(token::ImportX509Cert(codec::Base64Encode(cert), SecretString(kTestTokenPin),
                                           keySpec)),
              0);
    return cert;
  }

  vq::testing::TempDir dir;
  settings::ScopedOverride settings{vq::testing::SoftTokenToml(dir)};
};

TEST_F(CertInfoFromKeyTest, ReportsTheCertificateStoredWithTheKeyPair) {
  EXPECT_FALSE(GetCertInfoFromKey(2)) << "an empty token";
  const Bytes cert = Enrol(2, "/CN=Token Holder & Co/O=Belmor");
  auto info = GetCertInfoFromKey(2);
  ASSERT_TRUE(info);
  // Formatting the enrolled bytes directly gives the full text, dates included, so equality shows
  // that the token returned this very certificate.
  const std::optional<std::string> expected = FormatCertInfo(*crypto::Certificate::FromDer(cert));
  ASSERT_TRUE(expected);
  EXPECT_EQ(*info, *expected);
  // Searching backwards from position 0 can match only at the start. The subject holds an "&"
  // itself and is not escaped, so splitting the text at "&" would not give four fields.
  EXPECT_EQ(info->rfind("Token Holder & Co&Token Test CA&", 0), 0u) << *info;
  EXPECT_FALSE(GetCertInfoFromKey(1)) << "no exchange key pair in the default container";

  // No PIN is needed to read a certificate.
  ASSERT_EQ(token::PresentTokenPin(SecretString("wrong pin")), token::TokenStep::Failed);
  EXPECT_EQ(GetCertInfoFromKey(2), *expected);
}

TEST_F(CertInfoFromKeyTest, KeySpecsOtherThanTheTwoPairsFailBeforeTheToken) {
  // 0 and 3 lie just outside the valid 1 and 2; the last is the largest 32-bit value.
  for (std::uint32_t spec : {0u, 3u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(spec);
    EXPECT_FALSE(GetCertInfoFromKey(spec));
  }
  // Nothing was asked of the token, so it was not even created.
  EXPECT_FALSE(std::filesystem::exists(dir / "token"));
}

}  // namespace
}  // namespace vq::store
