// The client-side checks against the openssl command as the independent peer: it reads the demo
// PFX, verifies the demo chain, and makes the signed messages that CheckSignedMessage judges.
#include "platform/clientcrypto/signed_message_check.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/clientcrypto/demo_credentials.h"
#include "tests/testing/fixtures.h"

namespace vq::clientcrypto {
namespace {

using vq::testing::ShellQuote;
using vq::testing::TempDir;

std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

// keyPem is only a path at first; the test that needs the key has openssl extract it there.
struct DemoFiles {
  DemoCredentials creds;
  std::filesystem::path pfx, ca, signerPem, keyPem;
};

// Also writes the password to pass.txt, which the openssl commands read through "-passin file:".
// The directory must outlive the returned paths.
DemoFiles MakeDemo(const TempDir& dir, const SecretString& password) {
  auto creds = MakeDemoCredentials("Demo CA", "Demo Signer 1", password);
  EXPECT_TRUE(creds.ok()) << creds.message();
  DemoFiles f{*creds, dir / "demo.pfx", dir / "ca.pem", dir / "signer.pem", dir / "key.pem"};
  vq::testing::WriteFileBytes(f.pfx, creds->pfx);
  vq::testing::WriteFileBytes(f.ca, AsBytes(creds->caCertPem));
  vq::testing::WriteFileBytes(f.signerPem, AsBytes(creds->signerCertPem));
  vq::testing::WriteFileBytes(dir / "pass.txt", AsBytes(password.view()));
  return f;
}

TEST(DemoCredentials, OpensslReadsThePfxAndVerifiesTheChain) {
  TempDir dir;
  SecretString password = RandomPassword(20);
  EXPECT_EQ(password.size(), 20u);
  DemoFiles f = MakeDemo(dir, password);

  // The first openssl extracts the signer's certificate and the second prints its names. The exit
  // code of a pipeline is normally that of its last command, so a PFX that cannot be read shows up
  // as the second one finding no certificate.
  auto r =
      vq::testing::Run("openssl pkcs12 -in " + Q(f.pfx) + " -passin file:" + Q(dir / "pass.txt") +
                       " -nokeys -clcerts | openssl x509 -noout -subject -issuer");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("CN = Demo Signer 1"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("issuer=O = VQ_Tovrin demo, CN = Demo CA"), std::string::npos)
      << r.output;
  // Shows that the password really protects the file and that the success above did not come
  // without it.
  r = vq::testing::Run("openssl pkcs12 -in " + Q(f.pfx) + " -passin pass:wrong -noout 2>&1");
  EXPECT_NE(r.exitCode, 0);
  r = vq::testing::Run("openssl verify -CAfile " + Q(f.ca) + " " + Q(f.signerPem));
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

TEST(CheckSignedMessage, JudgesWhatOpensslSigned) {
  TempDir dir;
  SecretString password = RandomPassword(12);
  DemoFiles f = MakeDemo(dir, password);
  // "-nodes" writes the key unencrypted, so the signing command below does not stop to ask for a
  // passphrase.
  auto r =
      vq::testing::Run("openssl pkcs12 -in " + Q(f.pfx) + " -passin file:" + Q(dir / "pass.txt") +
                       " -nocerts -nodes -out " + Q(f.keyPem));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  vq::testing::WriteFileBytes(dir / "content.txt", AsBytes("Rand:123User:bob"));
  // The options fix what is asserted below: "-nodetach" embeds the content, "-binary" keeps its
  // bytes unchanged, "-noattr" leaves out signed attributes and "-md md5" sets the digest.
  r = vq::testing::Run("openssl smime -sign -binary -nodetach -noattr -md md5 -outform DER -in " +
                       Q(dir / "content.txt") + " -signer " + Q(f.signerPem) + " -inkey " +
                       Q(f.keyPem) + " -out " + Q(dir / "msg.der"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  Bytes der = vq::testing::ReadFileBytes(dir / "msg.der");

  SignedMessageCheck check = CheckSignedMessage(der, f.creds.caCertPem);
  EXPECT_TRUE(check.parsed);
  EXPECT_TRUE(check.signatureValid) << check.error;
  EXPECT_TRUE(check.chainChecked);
  EXPECT_TRUE(check.chainValid) << check.error;
  EXPECT_EQ(std::string(check.content.begin(), check.content.end()), "Rand:123User:bob");
  EXPECT_EQ(check.digest, "MD5");
  EXPECT_FALSE(check.signedAttributes);
  // The message carries the signer's certificate alone, so chainValid above depended on the CA
  // passed in.
  EXPECT_EQ(check.certificateCount, 1);
  ASSERT_TRUE(check.signer.has_value());
  EXPECT_EQ(check.signer->displayName, "Demo Signer 1");
  EXPECT_EQ(check.signer->subject, "CN=Demo Signer 1,O=VQ_Tovrin demo");
  EXPECT_EQ(check.signer->issuer, "CN=Demo CA,O=VQ_Tovrin demo");
  // openssl prints a label before the fingerprint, so the summary's value is searched for within
  // the output; both use upper-case hex with colons.
  r = vq::testing::Run("openssl x509 -in " + Q(f.signerPem) + " -noout -fingerprint -sha256");
  EXPECT_NE(r.output.find(check.signer->sha256), std::string::npos) << r.output;

  // Another CA: the signature still verifies, the chain does not.
  SecretString other = RandomPassword(12);
  auto stranger = MakeDemoCredentials("Other CA", "Other", other);
  ASSERT_TRUE(stranger.ok());
  // The same untouched message is used, so only the trusted certificate differs from the first
  // check.
  check = CheckSignedMessage(der, stranger->caCertPem);
  EXPECT_TRUE(check.signatureValid);
  EXPECT_TRUE(check.chainChecked);
  EXPECT_FALSE(check.chainValid);
  EXPECT_FALSE(check.error.empty());

  // One changed byte of the content: the signature fails.
  Bytes tampered = der;
  const std::string needle = "Rand:123";
  auto at = std::search(tampered.begin(), tampered.end(), needle.begin(), needle.end());
  ASSERT_NE(at, tampered.end());
  // "Rand:" takes indexes 0 to 4, so this turns "123" into "923". The length stays the same and
  // the DER structure still decodes, which leaves the signature as the only thing to fail.
  at[5] = '9';
  check = CheckSignedMessage(tampered);
  EXPECT_TRUE(check.parsed);
  EXPECT_FALSE(check.signatureValid);
  // The chain is not looked at: no trusted certificates are given, and the failed signature
  // returns first anyway.
  EXPECT_FALSE(check.chainChecked);

  // No bytes, five bytes that are no signed message, and a real message cut off after 40 bytes:
  // each must be refused at the parsing stage without a crash.
  for (const Bytes& junk :
       {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01, 0x01}, Bytes(der.begin(), der.begin() + 40)}) {
    SCOPED_TRACE(junk.size());
    check = CheckSignedMessage(junk);
    EXPECT_FALSE(check.parsed);
    EXPECT_FALSE(check.signatureValid);
  }
}

TEST(CertificateDer, ReadsPemAndDerAlike) {
  TempDir dir;
  auto creds = MakeDemoCredentials("CA", "Signer", RandomPassword(8));
  ASSERT_TRUE(creds.ok());
  auto fromPem = CertificateDer(AsBytes(creds->signerCertPem));
  ASSERT_TRUE(fromPem.has_value());
  // The DER made from PEM is fed back in, so both input forms are tested on one certificate and
  // must give identical bytes.
  auto fromDer = CertificateDer(*fromPem);
  ASSERT_TRUE(fromDer.has_value());
  EXPECT_EQ(*fromPem, *fromDer);
  EXPECT_EQ(SummariseCertificate(*fromDer)->displayName, "Signer");
  // Text that is neither form must fail both attempts and give nothing.
  EXPECT_FALSE(CertificateDer(AsBytes("not a certificate")).has_value());
}

}  // namespace
}  // namespace vq::clientcrypto
