/*
 * Signs short texts with throwaway keys and certificates and expects either a message that a
 * verifier accepts or a plain refusal. Most tests go through Sign, which supplies the output
 * buffer and turns a refusal into nullopt; ExpectSignedMessage then checks text and certificate.
 * The tests differ in how the certificate reaches its key: attached by the PFX import, lent by an
 * external signer, or named by a key provider link. FakeTokenSigner plays the external signer and
 * records what it was asked to sign.
 */
#include "platform/crypto/sign_message.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <atomic>
#include <memory>
#include <stdexcept>

#include "platform/crypto/pfx.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::crypto {
namespace {

using testing::MakePfx;
using testing::PfxFixture;
using testing::PfxOptions;
using testing::SignedMessageReport;
using testing::TempDir;

// Returns a copy of the certificate, so the tests sign with it after the local store is gone.
Certificate ImportFirst(const PfxFixture& f, std::u16string_view password = u"pass") {
  auto store = PFXImportCertStore(f.pfx, SecretU16(password), true);
  EXPECT_TRUE(store);
  return *store->First();
}

// Signs with the default options into a buffer of `room` bytes and trims the result to the
// reported count, so the size of the returned message is its DER length.
std::optional<Bytes> Sign(const Certificate& cert, std::string_view text,
                          std::size_t room = 10000) {
  Bytes out(room);
  std::size_t count = 0;
  if (!SignMessage(cert, AsBytes(text), out, count)) return std::nullopt;
  EXPECT_LE(count, room);
  out.resize(count);
  return out;
}

// The checks of a real verifier, and the signer's certificate as the one certificate.
void ExpectSignedMessage(const TempDir& dir, const Bytes& message, std::string_view text,
                         const PfxFixture& f) {
  // The qualified name picks the fixtures' verifier; this function has the same name.
  SignedMessageReport r = testing::ExpectSignedMessage(dir, message, text);
  Bytes pemBytes = testing::ReadFileBytes(f.certPem);
  std::string pem(pemBytes.begin(), pemBytes.end());
  // Only the part from the BEGIN marker on is compared, so any text ahead of it in the file does
  // not matter.
  pem = pem.substr(pem.find("-----BEGIN"));
  EXPECT_NE(r.signerCertPem.find(pem), std::string::npos);
}

TEST(SignMessage, WithTheKeyThatThePfxImportAttached) {
  TempDir dir;
  struct Case {
    const char* what;
    PfxOptions options;
  } cases[] = {
      {"1024-bit, modern", {.bits = 1024}},
      {"2048-bit, legacy RC2", {.bits = 2048, .protection = PfxOptions::Protection::LegacyRc2}},
      {"with its chain", {.includeChain = true}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case its own name (k0, k1, k2) in the directory they share.
    PfxFixture f = MakePfx(dir, "k" + std::to_string(n++), c.options);
    Certificate cert = ImportFirst(f);
    // The second text has an explicit length because it holds a NUL: all 8 bytes must survive,
    // where a plain literal would end after the first 4.
    for (std::string_view text :
         {std::string_view("Rand:123"), std::string_view("a\r\nb\0c\n\xFF", 8)}) {
      auto message = Sign(cert, text);
      ASSERT_TRUE(message);
      ExpectSignedMessage(dir, *message, text, f);
    }
  }
}

TEST(SignMessage, FailsWithoutAKeyAndWhenTheRoomIsTooSmall) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "r", {.includeChain = true});
  auto store = PFXImportCertStore(f.pfx, SecretU16(u"pass"), true);
  ASSERT_TRUE(store);
  // With includeChain the signer comes first in the store and its CA second, so index 1 is a
  // certificate that was imported without a key.
  EXPECT_FALSE(Sign(store->All()[1], "text")) << "the CA certificate has no key";
  EXPECT_FALSE(Sign(*Certificate::FromDer(f.certDer), "text")) << "a bare certificate has no key";

  Certificate cert = *store->First();
  auto message = Sign(cert, "exact room");
  ASSERT_TRUE(message);
  const std::size_t length = message->size();
  // The boundary case: a destination of exactly the message's length is enough. The length repeats
  // between calls because the default options add no signing time and an RSA signature has a fixed
  // size for its key.
  EXPECT_TRUE(Sign(cert, "exact room", length));

  // One byte short: refused, and nothing is written past the room given.
  Bytes buffer(length + 64, 0xA5);
  // An arbitrary start value, so that the check below can tell an untouched count from one set to
  // zero or to the needed length.
  std::size_t count = 12345;
  EXPECT_FALSE(SignMessage(cert, AsBytes("exact room"),
                           std::span<std::uint8_t>(buffer.data(), length - 1), count));
  EXPECT_EQ(count, 12345u);
  // Starts at the first byte outside the span, length - 1, and runs through the 64 spare bytes: 65
  // bytes that must still hold the fill value.
  for (std::size_t i = length - 1; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;

  // The content is embedded, so a long text cannot fit a 10000-byte room.
  EXPECT_FALSE(Sign(cert, std::string(10000, 'x')));
  // 9000 bytes of text leave 1000 for the certificate, the signature and the DER around them.
  EXPECT_TRUE(Sign(cert, std::string(9000, 'x')));
}

// An external signer backed by an in-memory key, signing the DigestInfo it is given with RSA
// PKCS#1 v1.5 as a token or NSS would.
class FakeTokenSigner final : public ExternalSigner {
 public:
  // Sign gives a good signature, Refuse gives none, Throw raises an exception, and Oversized gives
  // a good signature with one byte too many.
  enum class Mode { Sign, Refuse, Throw, Oversized };
  FakeTokenSigner(const std::filesystem::path& keyPem, Mode mode) : mode_(mode) {
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(keyPem.c_str(), "r"), BIO_free);
    key_.reset(PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr));
  }
  std::optional<Bytes> SignDigestInfo(ByteSpan digestInfo) const override {
    // Counted before the mode is looked at, so refused and throwing calls count too; a count of 0
    // therefore proves that the signer was never asked.
    ++calls;
    lastDigestInfo = Bytes(digestInfo.begin(), digestInfo.end());
    if (mode_ == Mode::Refuse) return std::nullopt;
    if (mode_ == Mode::Throw) throw std::runtime_error("device gone");
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new(key_.get(), nullptr), EVP_PKEY_CTX_free);
    std::size_t length = 0;
    // No digest is set on the context, so OpenSSL pads the bytes as they are and does not wrap
    // them in a second DigestInfo. The call with a null buffer only asks for the size, 128 bytes
    // for a 1024-bit key.
    if (EVP_PKEY_sign_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
        EVP_PKEY_sign(ctx.get(), nullptr, &length, digestInfo.data(), digestInfo.size()) != 1) {
      return std::nullopt;
    }
    Bytes sig(length);
    if (EVP_PKEY_sign(ctx.get(), sig.data(), &length, digestInfo.data(), digestInfo.size()) != 1)
      return std::nullopt;
    sig.resize(length);
    // The signature proper stays intact; only its length is wrong, one byte more than the RSA
    // modulus.
    if (mode_ == Mode::Oversized) sig.push_back(0);
    return sig;
  }
  // Mutable, like lastDigestInfo, because SignDigestInfo is const and still has to record the
  // call.
  mutable std::atomic<int> calls{0};
  mutable Bytes lastDigestInfo;

 private:
  struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  };
  std::unique_ptr<EVP_PKEY, KeyFree> key_;
  Mode mode_;
};

TEST(SignMessage, ThroughAnExternalSigner) {
  TempDir dir;
  for (int bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    PfxFixture f = MakePfx(dir, "x" + std::to_string(bits), {.bits = bits});
    // Built from the DER alone, the certificate brings no key, so a valid message can only come
    // from the external signer.
    Certificate cert = *Certificate::FromDer(f.certDer);
    auto signer = std::make_shared<FakeTokenSigner>(f.keyPem, FakeTokenSigner::Mode::Sign);
    cert.SetExternalSigner(signer);
    auto message = Sign(cert, "Rand:123User:abc");
    ASSERT_TRUE(message);
    ExpectSignedMessage(dir, *message, "Rand:123User:abc", f);
    EXPECT_EQ(signer->calls, 1);
    // The signer sees the MD5 DigestInfo: the fixed 18-byte prefix, then the 16-byte digest.
    ASSERT_EQ(signer->lastDigestInfo.size(), 34u);
    const Bytes prefix = {0x30, 0x20, 0x30, 0x0C, 0x06, 0x08, 0x2A, 0x86, 0x48,
                          0x86, 0xF7, 0x0D, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};
    EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), signer->lastDigestInfo.begin()));
  }
}

TEST(SignMessage, AnExternalSignerThatFailsFailsTheSigning) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "bad");
  // Sign catches nothing, so the Throw case also shows that SignMessage turns the signer's
  // exception into false instead of letting it escape.
  for (auto mode : {FakeTokenSigner::Mode::Refuse, FakeTokenSigner::Mode::Throw,
                    FakeTokenSigner::Mode::Oversized}) {
    SCOPED_TRACE(static_cast<int>(mode));
    Certificate cert = *Certificate::FromDer(f.certDer);
    cert.SetExternalSigner(std::make_shared<FakeTokenSigner>(f.keyPem, mode));
    EXPECT_FALSE(Sign(cert, "text"));
  }
}

TEST(SignMessage, TheInMemoryKeyComesBeforeOtherLinks) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "order");
  Certificate cert = ImportFirst(f);
  auto refusing = std::make_shared<FakeTokenSigner>(f.keyPem, FakeTokenSigner::Mode::Refuse);
  cert.SetExternalSigner(refusing);
  // Neither of the two added links can produce a signature, so success here can only come from the
  // imported key.
  cert.SetKeyProvInfo({.providerName = u"No Such Provider"});
  EXPECT_TRUE(Sign(cert, "text"));
  EXPECT_EQ(refusing->calls, 0);
}

TEST(SignMessage, AKeyProviderLinkIsResolvedByTheProvider) {
  TempDir dir;
  // The provider layer is asked; a provider that is not configured anywhere cannot sign.
  settings::ScopedOverride o("[token]\ndirectory = \"" + (dir / "token").string() + "\"\n");
  PfxFixture f = MakePfx(dir, "prov");
  Certificate cert = *Certificate::FromDer(f.certDer);
  cert.SetKeyProvInfo({.providerName = u"No Such Provider"});
  // A provider name is enough to count as a link; whether that provider exists shows only when
  // signing is tried.
  EXPECT_TRUE(cert.HasKeyLink());
  EXPECT_FALSE(Sign(cert, "text"));
}

}  // namespace
}  // namespace vq::crypto
