/*
 * Checks the signer name on certificates made with chosen subjects, then the whole named area on
 * certificates that carry a key. The name tests fix the order of the two cuts, first to the buffer
 * and then at the "&", and the area tests build on it by splitting the area and verifying the
 * message. The room test measures how much a message adds to its text and from that works out the
 * longest text that fits.
 */
#include "signing/signed_message.h"

#include <gtest/gtest.h>

#include "platform/crypto/pfx.h"
#include "platform/crypto/sign_message.h"
#include "platform/settings/settings.h"
#include "signing/output_forms.h"
#include "tests/testing/fixtures.h"

namespace vq::signing {
namespace {

using testing::MakePfx;
using testing::PfxFixture;
using testing::TempDir;

// Built from the DER alone, the certificate has no private key: enough for reading names, not for
// signing. `name` must differ between calls that share a directory.
crypto::Certificate CertWithSubject(const TempDir& dir, const std::string& name,
                                    const std::string& subject) {
  PfxFixture f = MakePfx(dir, name, {.subject = subject});
  return *crypto::Certificate::FromDer(f.certDer);
}

std::string Repeat(std::string_view unit, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += unit;
  return out;
}

TEST(GetSignerName, CutAtAmpersandAnd127Bytes) {
  TempDir dir;
  // The wanted lengths follow from the 127 bytes of room. With 130 letters before the "&" the name
  // is cut to 127 and the "&" is never seen; with 126 the "&" is the 127th byte and is then cut
  // off. In GBK 63 characters of two bytes make 126 and one more would need 128; in UTF-8 42
  // characters of three bytes make 126 and the next would need 129.
  struct Case {
    const char* what;
    std::string subject;  // UTF-8
    const char* codepage;
    std::string want;
  } cases[] = {
      {"plain", "/CN=Alice/O=Org", "UTF-8", "Alice"},
      {"ampersand inside", "/CN=Alice&Bob&Carol", "UTF-8", "Alice"},
      {"leading ampersand: an empty name", "/CN=&Lead", "UTF-8", ""},
      // Common names are limited to 64 characters; the first attribute has no such limit.
      {"200 characters", "/street=" + std::string(200, 'n'), "UTF-8", std::string(127, 'n')},
      {"ampersand past the cut", "/street=" + std::string(130, 'n') + "&x", "UTF-8",
       std::string(127, 'n')},
      {"ampersand just inside the cut", "/street=" + std::string(126, 'n') + "&x", "UTF-8",
       std::string(126, 'n')},
      {"non-ASCII, UTF-8", "/CN=\xE5\xBC\xA0\xE4\xB8\x89&x", "UTF-8", "\xE5\xBC\xA0\xE4\xB8\x89"},
      {"non-ASCII, GBK", "/CN=\xE5\xBC\xA0\xE4\xB8\x89&x", "GBK", "\xD5\xC5\xC8\xFD"},
      // A long name of two-byte characters loses a whole character, never half of one.
      {"200 characters, GBK", "/street=" + Repeat("\xE5\x8C\x97", 200), "GBK",
       Repeat("\xB1\xB1", 63)},
      {"200 characters, UTF-8", "/street=" + Repeat("\xE5\x8C\x97", 200), "UTF-8",
       Repeat("\xE5\x8C\x97", 42)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    crypto::Certificate cert = CertWithSubject(dir, "n" + std::to_string(n++), c.subject);
    // The code page matters when the name is read, not when the certificate is made, so the
    // override is needed only from here on.
    settings::ScopedOverride o(std::string("codepage = \"") + c.codepage + "\"");
    auto name = GetSignerName(cert);
    ASSERT_TRUE(name);
    EXPECT_EQ(*name, c.want);
    EXPECT_LT(name->size(), kSignerNameBufferSize);
  }
}

TEST(GetSignerName, NoSubjectNameNoSigner) {
  TempDir dir;
  // No subject at all gives no value, unlike the subject "&Lead" above, which gives an empty name
  // and counts as success.
  EXPECT_FALSE(GetSignerName(CertWithSubject(dir, "empty", "/")));
}

// Goes through a PFX because the import brings the private key that signing needs. The password
// has to match the one MakePfx uses by default.
crypto::Certificate SignerFromPfx(const TempDir& dir, const std::string& name,
                                  const std::string& subject = "/CN=Test Signer") {
  PfxFixture f = MakePfx(dir, name, {.subject = subject});
  return *crypto::PFXImportCertStore(f.pfx, SecretU16(u"pass"), true)->First();
}

TEST(FillNamedArea, NameAmpersandAndAVerifiableMessage) {
  TempDir dir;
  struct Case {
    std::string subject;
    std::string name;
  } cases[] = {{"/CN=Alice&Bob", "Alice"}, {"/CN=&Lead", ""}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.subject);
    crypto::Certificate cert = SignerFromPfx(dir, "f" + std::to_string(n++), c.subject);
    SignatureArea area;
    ASSERT_TRUE(FillNamedArea(cert, "Rand:123", area));
    auto parts = SplitNamedArea(area);
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->signerName, c.name);
    // The 1 is the separator, which is there even when the name is empty. Had the name kept its
    // "&Bob", the split would still give "Alice", but the message would then begin with "Bob&" and
    // fail to verify.
    EXPECT_EQ(area.count, c.name.size() + 1 + parts->message.size());
    testing::ExpectSignedMessage(dir, parts->message, "Rand:123");
  }
}

TEST(FillNamedArea, TheMessageHasOnlyTheRoomLeftAfterTheName) {
  TempDir dir;
  // The longest name possible leaves the least room for the message: 10000 - 127 - 1 = 9872 bytes.
  const std::string name(127, 'n');
  crypto::Certificate cert = SignerFromPfx(dir, "room", "/street=" + name);

  // The message grows byte for byte with the text once its length fields are at full size.
  auto messageLength = [&](std::size_t textLength) {
    // Twice the size of the area, so that the measuring itself never runs out of room.
    Bytes out(20000);
    std::size_t count = 0;
    EXPECT_TRUE(crypto::SignMessage(cert, AsBytes(std::string(textLength, 't')), out, count));
    return count;
  };
  // What the message adds to its text, measured at a length near the one used below. It is taken
  // without the signing settings that FillNamedArea passes, so the sums below hold only while
  // those settings leave the size unchanged.
  const std::size_t overhead = messageLength(9000) - 9000;
  // Confirms one byte of message for one byte of text; without that the exact fit below could not
  // be worked out.
  ASSERT_EQ(messageLength(9001), overhead + 9001);

  const std::size_t room = kSignatureAreaSize - name.size() - 1;
  SignatureArea fits;
  ASSERT_TRUE(FillNamedArea(cert, std::string(room - overhead, 't'), fits));
  EXPECT_EQ(fits.count, kSignatureAreaSize);

  // One byte more would still fit a bare area, but not behind the name.
  SignatureArea tooLong;
  EXPECT_FALSE(FillNamedArea(cert, std::string(room - overhead + 1, 't'), tooLong));
  Bytes bare(kSignatureAreaSize);
  std::size_t count = 0;
  EXPECT_TRUE(
      crypto::SignMessage(cert, AsBytes(std::string(room - overhead + 1, 't')), bare, count));
}

TEST(FillNamedArea, FailsWithoutAKey) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "nokey");
  SignatureArea area;
  // The subject name is present, so the name and the "&" are written before the signing fails; the
  // area is left partly filled and must not be used.
  EXPECT_FALSE(FillNamedArea(*crypto::Certificate::FromDer(f.certDer), "text", area));
}

}  // namespace
}  // namespace vq::signing
