/*
 * Runs the token members against a software token set up afresh for each test, from key generation
 * and certificate installation to PIN change, serial and seal. Results are compared with the
 * members' own answers and often with what pkcs11-tool reports about the same token. Within a test
 * the calls build on each other, since containers, the PIN and the stored seal persist from one
 * step to the next.
 */
#include <gtest/gtest.h>

#include "codec/base64.h"
#include "platform/settings/settings.h"
#include "tests/testing/soft_token_fixture.h"
#include "token/first_token_container.h"
#include "token/gen_token_key_pair.h"
#include "token/key_members.h"
#include "token/key_pin.h"
#include "token/key_serial.h"
#include "token/present_token_pin.h"
#include "token/seal_members.h"
#include "token/seal_record.h"
#include "token/token_cert.h"
#include "token/token_seal.h"

namespace vq::token {
namespace {

using vq::testing::kTestTokenPin;
using vq::testing::Pkcs11Tool;

SecretString Pin(std::string_view pin = kTestTokenPin) {
  return SecretString(pin);
}

class TokenMembersTest : public ::testing::Test {
 protected:
  // A signature key in a container of that name, its certificate installed; the modulus back.
  Bytes Enrol(const std::string& container, const std::string& subject = "/CN=Token Holder") {
    // The key spec 2 is the signature pair, the one the seal members also use.
    std::optional<std::string> modulusText = GenAndExportKey(container, Pin(), 2);
    EXPECT_TRUE(modulusText);
    // ASSERT macros return without a value and cannot be used in a function that returns Bytes,
    // hence the check by hand.
    if (!modulusText) return {};
    Bytes modulus = codec::Base64Decode(*modulusText);
    // The certificate is made for the modulus the token just returned, so that it belongs to the
    // generated key.
    certificate = vq::testing::CertificateForModulus(dir, modulus, subject, container);
    EXPECT_EQ(Number(ImportX509Cert(codec::Base64Encode(certificate), Pin(), 2)), 0);
    return modulus;
  }
  // The seal record as it lies on the token, read by pkcs11-tool.
  Bytes StoredSealRecord() {
    // Read with a separate tool and not through ReadSeal, so that the stored bytes are seen before
    // any parsing.
    auto r = Pkcs11Tool(dir, std::string("--login --pin ") + kTestTokenPin +
                                 " --read-object --type data --application-label 'VQ_Tovrin seal'"
                                 " --output-file " +
                                 vq::testing::ShellQuote((dir / "seal.bin").string()));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return vq::testing::ReadFileBytes(dir / "seal.bin");
  }

  vq::testing::TempDir dir;
  // Declared after `dir` because it is built from that path; members are destroyed in reverse
  // order, so the settings go before the directory.
  settings::ScopedOverride settings{vq::testing::SoftTokenToml(dir)};
  Bytes certificate;
};

TEST_F(TokenMembersTest, GeneratedKeyGetsItsCertificateInstalled) {
  // The call succeeds and finds no name: an empty token is not a failure.
  auto none = GetFirstTokenContainer();
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  const Bytes modulus = Enrol("enrolment");
  // 1024 bits are 128 bytes.
  ASSERT_EQ(modulus.size(), 128u);
  // With the least significant byte first, the last byte holds the top bits, and a full 1024-bit
  // modulus has its highest bit set.
  EXPECT_NE(modulus.back() & 0x80, 0) << "least significant byte first";
  auto named = GetFirstTokenContainer();
  ASSERT_TRUE(named);
  EXPECT_EQ(*named, std::optional<std::string>("enrolment"));

  std::size_t length = 0;
  // The null buffer asks for the length only, which then sizes the buffer for the second call.
  ASSERT_EQ(ReadTokenCert(nullptr, length, 2), TokenStep::Ok);
  EXPECT_EQ(length, certificate.size());
  Bytes read(length + 1, 0);
  ASSERT_EQ(ReadTokenCert(read.data(), length, 2), TokenStep::Ok);
  read.resize(length);
  EXPECT_EQ(read, certificate);
  EXPECT_EQ(ReadTokenCert(nullptr, length, 1), TokenStep::Failed) << "no exchange key pair";

  auto listing = Pkcs11Tool(dir, "--list-objects");
  EXPECT_NE(listing.output.find("Certificate Object; type = X.509 cert"), std::string::npos)
      << listing.output;
  EXPECT_NE(listing.output.find("label:      enrolment"), std::string::npos) << listing.output;
  EXPECT_NE(listing.output.find("subject:    DN: CN=Token Holder"), std::string::npos)
      << listing.output;
}

TEST_F(TokenMembersTest, KeyMembersReportEachFailureWithItsCode) {
  // The order matters: these first three calls must not leave a container "c" behind, because the
  // fourth one creates it and the fifth expects to find it.
  EXPECT_FALSE(GenAndExportKey("c", Pin("wrong pin"), 2));
  EXPECT_FALSE(GenAndExportKey("", Pin(), 2));
  EXPECT_FALSE(GenAndExportKey("c", Pin(""), 2));
  EXPECT_FALSE(GenAndExportKey("c", Pin(), 7)) << "not a key spec: the container stays, empty";
  EXPECT_FALSE(GenAndExportKey("c", Pin(), 2)) << "the container exists now";
  // The primitive refuses by itself, so the failure above does not come from the PIN step.
  EXPECT_EQ(GenTokenKeyPair("c", 2), TokenStep::Failed);
  EXPECT_TRUE(GenAndExportKey("d", Pin(), 1));

  // An empty text here is one whose first unit was a zero: the member found its byte length not
  // 0, so the steps run and the token refuses what they hand it.
  EXPECT_EQ(Number(ImportX509Cert("", Pin(), 2)), -23);
  // The PIN is judged before the certificate: the text is no full certificate either, yet the code
  // is -13 and not -23.
  EXPECT_EQ(Number(ImportX509Cert("MIIB", Pin(""), 2)), -13);
  EXPECT_EQ(Number(ImportX509Cert("MIIB", Pin("wrong pin"), 2)), -13);
  // The default container is "c", the first one made, and it holds no key pair.
  EXPECT_EQ(
      Number(ImportX509Cert(codec::Base64Encode(vq::testing::MakePfx(dir, "x").certDer), Pin(), 2)),
      -23);
  EXPECT_EQ(Number(ImportX509Cert(codec::Base64Encode(AsBytes("not a certificate")), Pin(), 2)),
            -23);
}

TEST_F(TokenMembersTest, PinChangesAndTheOldOneStopsWorking) {
  // A refused old PIN gives -13 and a refused new one -26. The four failures must leave the PIN as
  // it was, since the change that succeeds afterwards starts from it.
  EXPECT_EQ(Number(ModifyKeyPass(Pin(""), Pin("new-pin-1"))), -13);
  EXPECT_EQ(Number(ModifyKeyPass(Pin(), Pin(""))), -26) << "the token refuses an empty PIN";
  EXPECT_EQ(Number(ModifyKeyPass(Pin("wrong pin"), Pin("new-pin-1"))), -13);
  EXPECT_EQ(Number(ModifyKeyPass(Pin(), Pin("x"))), -26) << "too short for the token";
  ASSERT_EQ(Number(ModifyKeyPass(Pin(), Pin("new-pin-1"))), 0);
  EXPECT_EQ(PresentTokenPin(Pin()), TokenStep::Failed);
  EXPECT_EQ(Number(ModifyKeyPass(Pin(), Pin("new-pin-2"))), -13);
  EXPECT_EQ(PresentTokenPin(Pin("new-pin-1")), TokenStep::Ok);
  // A login from another process shows that the new PIN is stored on the token and not just in
  // force in this one.
  EXPECT_EQ(Pkcs11Tool(dir, "--list-objects --login --pin new-pin-1").exitCode, 0);
}

TEST_F(TokenMembersTest, SerialIsTheTokensAndNeedsNoPin) {
  // No PIN has been presented in this test before the serial is read.
  std::optional<std::string> serial = ReadKeySerial();
  ASSERT_TRUE(serial);
  // The serial number field of a PKCS #11 token is 16 characters wide.
  EXPECT_EQ(serial->size(), 16u);
  auto slots = Pkcs11Tool(dir, "--list-token-slots");
  EXPECT_NE(slots.output.find("serial num         : " + *serial), std::string::npos)
      << slots.output;
}

TEST_F(TokenMembersTest, SealRoundTripsAndTheLastOneWins) {
  Enrol("sealed");
  // Both calls end at the PIN step, before the text is decoded.
  EXPECT_EQ(Number(WriteSeal("AAAA", Pin(""))), -13);
  EXPECT_EQ(Number(WriteSeal("AAAA", Pin("wrong pin"))), -13);
  ASSERT_EQ(PresentTokenPin(Pin()), TokenStep::Ok);

  struct Case {
    std::size_t imageBytes;
    int code;
  };
  std::string lastStored;
  // The refused 65511 follows the largest image that fits, so the seal read after it must still be
  // the 65510-byte one. The last case then puts a much shorter seal in place of a long one.
  for (Case c : {Case{0, 0}, Case{10000, 0}, Case{65510, 0}, Case{65511, -24}, Case{3, 0}}) {
    SCOPED_TRACE(c.imageBytes);
    Bytes image(c.imageBytes);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i % 251);
    // An image of no bytes still has a seal text: one that decodes to nothing.
    const std::string text = image.empty() ? "=" : codec::Base64Encode(image);
    EXPECT_EQ(Number(WriteSeal(text, Pin())), c.code);
    if (c.code == 0) lastStored = codec::Base64Encode(image);
    // After the empty image this compares with an empty text that is present, which differs from
    // the absent result of a failure.
    EXPECT_EQ(ReadSeal(), lastStored);
    const Bytes record = StoredSealRecord();
    // 20 bytes of labels and terminator, then the digits and the image: 21 for no image bytes, 20
    // + 5 + 65510 = 65535 for the largest.
    EXPECT_EQ(record.size(), 20 + std::to_string(codec::Base64Decode(lastStored).size()).size() +
                                 codec::Base64Decode(lastStored).size());
    if (c.imageBytes == 10000 && c.code == 0) {
      EXPECT_EQ(AsText(ByteSpan(record).subspan(14, 5)), "10000");
    }
  }
}

TEST_F(TokenMembersTest, SealRecordThatDoesNotFollowTheLayoutReadsAsNothing) {
  Enrol("sealed");
  // WriteTokenSeal presents no PIN itself, so one has to be in force first.
  ASSERT_EQ(PresentTokenPin(Pin()), TokenStep::Ok);
  // Written below WriteSeal, which would have added the labels; the token accepts the bytes and it
  // is the parsing that turns them down.
  ASSERT_EQ(WriteTokenSeal(AsBytes("a picture without its labels")), TokenStep::Ok);
  EXPECT_FALSE(ReadSeal());
  ASSERT_EQ(WriteTokenSeal(*BuildSealRecord(AsBytes("ok"))), TokenStep::Ok);
  EXPECT_EQ(ReadSeal(), codec::Base64Encode(AsBytes("ok")));
  // 65536 bytes are one too many, and the refusal leaves the earlier record in place, as the next
  // read shows.
  EXPECT_EQ(WriteTokenSeal(Bytes(kMaxSealRecord + 1, 1)), TokenStep::Failed);
  EXPECT_EQ(ReadSeal(), codec::Base64Encode(AsBytes("ok")));
}

TEST_F(TokenMembersTest, WithoutAKeyThereIsNoSealAndNoCertificate) {
  // The PIN is right and the image small, so the code is that of the write itself, which finds no
  // signature key pair to store the seal with.
  EXPECT_EQ(Number(WriteSeal("AAAA", Pin())), -25);
  EXPECT_FALSE(ReadSeal());
  std::size_t length = 0;
  EXPECT_EQ(ReadTokenCert(nullptr, length, 2), TokenStep::Failed);
}

}  // namespace
}  // namespace vq::token
