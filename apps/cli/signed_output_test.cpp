// The four output forms of the signing members, built here around a real signed message (made by
// the openssl command from a demo PFX), taken apart and verified again.
#include "apps/cli/signed_output.h"

#include <gtest/gtest.h>

#include "apps/cli/verification.h"
#include "codec/base64.h"
#include "platform/clientcrypto/demo_credentials.h"
#include "tests/testing/fixtures.h"

namespace vq::cli {
namespace {

using vq::testing::ShellQuote;
using vq::testing::TempDir;

std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

// A signer whose certificate says "Signer & Co" (the output shows "Signer "), and a message
// over `content` made by openssl as the signing members make it: MD5, no attributes, attached.
class SignedOutputTest : public ::testing::Test {
 protected:
  // The PEM file holds the certificates and, through -nodes, the unencrypted key, so Sign can name
  // it as -signer without a separate key file. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    // The key comes out of the PFX through openssl itself (no key material in the test).
    auto pfxCreds = clientcrypto::MakeDemoCredentials("Test CA", "Signer & Co",
                                                      SecretString(std::string_view("x")));
    ASSERT_TRUE(pfxCreds.ok()) << pfxCreds.message();
    ca_ = pfxCreds->caCertPem;
    vq::testing::WriteFileBytes(dir_ / "s.pfx", pfxCreds->pfx);
    auto r = vq::testing::Run("openssl pkcs12 -in " + Q(dir_ / "s.pfx") +
                              " -passin pass:x -nodes -out " + Q(dir_ / "s.pem"));
    ASSERT_EQ(r.exitCode, 0) << r.output;
  }

  // Overwrites c.txt and m.der on each call, so the message is read back before returning. -binary
  // keeps openssl from changing line ends, -nodetach puts the content inside the message, and
  // -noattr makes the signature cover the content directly.
  Bytes Sign(const std::string& content) {
    vq::testing::WriteFileBytes(dir_ / "c.txt", AsBytes(content));
    auto r = vq::testing::Run(
        "openssl smime -sign -binary -nodetach -noattr -md md5 -outform DER"
        " -in " +
        Q(dir_ / "c.txt") + " -signer " + Q(dir_ / "s.pem") + " -out " + Q(dir_ / "m.der"));
    // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vq::testing::ReadFileBytes(dir_ / "m.der");
  }

  // Lays out the variant byte, "Rand:", the random text, "Sign:" and the signature part, then
  // "User:" and the user for variant 1. `user` is ignored for variant 2. `sigPart` may be a bare
  // message or one with a signer name and "&" in front.
  static Bytes Envelope(int variant, const std::string& random, ByteSpan sigPart,
                        const std::string& user) {
    Bytes env{static_cast<std::uint8_t>(variant)};
    auto add = [&](std::string_view s) { env.insert(env.end(), s.begin(), s.end()); };
    add("Rand:");
    add(random);
    add("Sign:");
    env.insert(env.end(), sigPart.begin(), sigPart.end());
    if (variant == 1) {
      add("User:");
      add(user);
    }
    return env;
  }

  TempDir dir_;
  // The PEM certificate of the CA that issued the signer, passed as trusted where the chain is
  // expected to hold.
  std::string ca_;
};

TEST_F(SignedOutputTest, EveryFormIsTakenApartAndVerified) {
  const std::string name = "Signer ";  // cut before the "&" of "Signer & Co"
  const Bytes plain = Sign("hello");
  // In the "PFX_Ex v1" case this gives two readings of one message: random "12" with signer name
  // "3Sign:Signer ", and random "12Sign:3" with signer name "Signer ". The first rebuilds
  // "Rand:12User:bob", which is not the signed content, so the verification has to go on to the
  // second.
  const std::string random = "12Sign:3";  // a random text that itself holds "Sign:"
  // The content has to equal what SignatureEnvelope::SignedText rebuilds, without the "Sign:"
  // marker and the signature part.
  const Bytes v1 = Sign("Rand:" + random + "User:bob");
  const Bytes v2 = Sign("Rand:" + random);
  // The signature part with a signer name inside: name, "&", then the DER message.
  Bytes namedV1(name.begin(), name.end());
  namedV1.push_back('&');
  namedV1.insert(namedV1.end(), v1.begin(), v1.end());

  struct Case {
    const char* label;
    std::string text;
    SignedForm form;
    const char* members;
    std::string signedText;
    // 0 where the form has no envelope, which skips the envelope checks below.
    int variant;
  } cases[] = {
      {"CID/KEY", name + "&" + codec::Base64Encode(plain), SignedForm::NamedMessage,
       "VQCIDSignData or VQKEYSignData", "hello", 0},
      {"PFX", codec::Base64Encode(plain) + "\n", SignedForm::BareMessage, "VQPFXSignData", "hello",
       0},
      {"PFX_Ex v1", codec::Base64Encode(Envelope(1, random, namedV1, "bob")), SignedForm::Envelope,
       "VQPFXSignData_Ex", "Rand:" + random + "User:bob", 1},
      {"PfxOfIE", codec::Base64Encode(Envelope(2, random, v2, "")), SignedForm::Envelope,
       "VQ_PfxOfIESignData", "Rand:" + random, 2},
      {"CSPInternal v1", name + "&" + codec::Base64Encode(Envelope(1, random, v1, "bob")),
       SignedForm::NamedEnvelope, "VQCSPInternalSignData", "Rand:" + random + "User:bob", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    // ASSERT, so that a text that does not parse shows the parser's own error.
    ASSERT_FALSE(ParseSignedOutputs(c.text, &error).empty()) << error;
    // The reading the verification settles on is the one the signed content confirms.
    Verification v = VerifySignedOutput(c.text, ca_, c.signedText);
    EXPECT_TRUE(v.ok()) << (v.problems.empty() ? "" : v.problems[0]);
    ASSERT_TRUE(v.parsed.has_value());
    EXPECT_EQ(v.parsed->form, c.form);
    EXPECT_EQ(FormMembers(*v.parsed), c.members);
    if (c.variant != 0) {
      ASSERT_TRUE(v.parsed->envelope.has_value());
      EXPECT_EQ(v.parsed->envelope->variant, c.variant);
      EXPECT_EQ(v.parsed->envelope->random, random);
      // Rebuilt from the envelope's fields, so it fails if the random text or user name was split
      // at the wrong place.
      EXPECT_EQ(v.parsed->envelope->SignedText(), c.signedText);
    }
    EXPECT_EQ(v.SignedText(), c.signedText);
    EXPECT_TRUE(v.check.chainValid);
  }
}

// The signature is valid in each case; what disagrees is the text around it or the text the caller
// expected. Exactly one problem per case also shows that the other comparisons stay quiet.
TEST_F(SignedOutputTest, DisagreementsAreProblems) {
  const Bytes plain = Sign("hello");
  // Wrapped below with random text "778": the message still verifies, but the envelope rebuilds
  // "Rand:778" while the content says "Rand:777".
  const Bytes v2 = Sign("Rand:777");
  struct Case {
    const char* label;
    std::string text;
    // Without a value the comparison with an expected text is left out.
    std::optional<std::string> expected;
    const char* problem;
  } cases[] = {
      {"another name in front", "Mallory&" + codec::Base64Encode(plain), std::nullopt,
       "is not the certificate's name"},
      {"not the expected text", codec::Base64Encode(plain), "goodbye", "not the expected text"},
      {"random text changed", codec::Base64Encode(Envelope(2, "778", v2, "")), std::nullopt,
       "not what was signed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Verification v = VerifySignedOutput(c.text, "", c.expected);
    EXPECT_TRUE(v.check.signatureValid);
    // ASSERT, because the next line reads the first problem.
    ASSERT_EQ(v.problems.size(), 1u);
    // Matches the English wording, so the test depends on the texts not being told in Chinese.
    EXPECT_NE(v.problems[0].find(c.problem), std::string::npos) << v.problems[0];
  }
  // Another CA: the signature is fine, the chain is not trusted.
  auto other = clientcrypto::MakeDemoCredentials("Other CA", "x", clientcrypto::RandomPassword(4));
  Verification v = VerifySignedOutput(codec::Base64Encode(plain), other->caCertPem);
  EXPECT_TRUE(v.check.signatureValid);
  // The text has no name in front, no envelope and no expected content, so the untrusted chain is
  // what makes this fail.
  EXPECT_FALSE(v.ok());
}

// The texts stop at different steps: nothing to decode, characters outside Base64, nothing after
// "&", decoded bytes that are no SEQUENCE, a SEQUENCE cut short, and an envelope whose signature
// part holds no message.
TEST(ParseSignedOutput, RefusesWhatNoSigningMemberGives) {
  // A SEQUENCE with 3 content bytes, 5 bytes in all. Without its last byte it still announces 3
  // but has 2.
  const Bytes sequence{0x30, 0x03, 0x02, 0x01, 0x05};
  // Passes the envelope test through its variant and "Rand:", then fails because "x" is not the
  // SEQUENCE tag 0x30.
  Bytes envelopeWithoutMessage{2, 'R', 'a', 'n', 'd', ':', '1', 'S', 'i', 'g', 'n', ':', 'x'};
  for (const std::string& text : {std::string(), std::string("   \n"), std::string("not base64 !"),
                                  std::string("name&"), codec::Base64Encode(AsBytes("plain text")),
                                  codec::Base64Encode(Bytes(sequence.begin(), sequence.end() - 1)),
                                  codec::Base64Encode(envelopeWithoutMessage)}) {
    SCOPED_TRACE(text);
    std::string error;
    EXPECT_FALSE(ParseSignedOutput(text, &error).has_value());
    EXPECT_FALSE(error.empty());
  }
  EXPECT_EQ(DerSequenceLength(sequence), 5u);
  // Long form with one length byte: 3 header bytes and 1 content byte.
  EXPECT_EQ(DerSequenceLength(Bytes{0x30, 0x81, 0x01, 0x00}), 4u);
  EXPECT_FALSE(DerSequenceLength(Bytes{0x30, 0x80, 0x00, 0x00}));  // indefinite length
  EXPECT_FALSE(DerSequenceLength(Bytes{0x30, 0x82, 0x01}));        // header cut short
  // 0x31 is the tag of a SET, refused although its length fits.
  EXPECT_FALSE(DerSequenceLength(Bytes{0x31, 0x00}));
  EXPECT_EQ(SignerNameFromDisplayName("A&B&C"), "A");
  EXPECT_EQ(SignerNameFromDisplayName(std::string(200, 'x')), std::string(127, 'x'));
}

}  // namespace
}  // namespace vq::cli
