/*
 * Runs PKCS#12 blobs through the format test, the password check and the import, and expects the
 * three to agree on each blob. Blobs come from MakePfx or, where a null password or a missing MAC
 * is needed, from PfxWithPassword, which builds a new one from a fixture's PEM files. Each test
 * works in a temporary directory of its own, and the table-driven ones name the running case
 * through SCOPED_TRACE. Successful imports are then checked for certificate order, exact DER or an
 * attached key.
 */
#include "platform/crypto/pfx.h"

#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>

#include <memory>

#include "tests/testing/fixtures.h"

namespace vq::crypto {
namespace {

using testing::MakePfx;
using testing::PfxFixture;
using testing::PfxOptions;
using testing::TempDir;
using Protection = PfxOptions::Protection;

SecretU16 Password(std::u16string_view text) {
  return SecretU16(text);
}

struct ProtectionCase {
  const char* name;
  Protection protection;
};
constexpr ProtectionCase kProtections[] = {
    {"modern AES-256/PBKDF2, SHA-256 MAC", Protection::Modern},
    {"legacy 3DES, SHA-1 MAC", Protection::Legacy3Des},
    {"legacy RC2-40, SHA-1 MAC", Protection::LegacyRc2}};

TEST(Pfx, EveryProtectionIsReadAndImportedWithItsKey) {
  TempDir dir;
  for (const auto& p : kProtections) {
    SCOPED_TRACE(p.name);
    // The protection's number goes into the name, so the fixtures sharing this directory stay
    // distinct.
    PfxFixture f = MakePfx(dir, "p" + std::to_string(static_cast<int>(p.protection)),
                           {.password = "secret", .protection = p.protection});
    EXPECT_TRUE(PFXIsPFXBlob(f.pfx));
    EXPECT_TRUE(PFXVerifyPassword(f.pfx, Password(u"secret")));
    // Differs from the right password only in case. The empty password below is the harder
    // refusal, because it may be tried in two forms and both must fail.
    EXPECT_FALSE(PFXVerifyPassword(f.pfx, Password(u"Secret")));
    EXPECT_FALSE(PFXVerifyPassword(f.pfx, Password(u"")));
    EXPECT_FALSE(PFXImportCertStore(f.pfx, Password(u"wrong"), true));

    auto store = PFXImportCertStore(f.pfx, Password(u"secret"), true);
    // Stops the test on failure, since the lines below dereference the store and its first
    // certificate.
    ASSERT_TRUE(store);
    ASSERT_EQ(store->size(), 1u);
    EXPECT_TRUE(std::ranges::equal(store->First()->Encoded(), f.certDer));
    EXPECT_TRUE(store->First()->HasKeyLink());
  }
  // RC2 came from our own library context: the host's default context neither gained the legacy
  // provider nor lost its implicit default one.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  std::unique_ptr<EVP_MD, decltype(&EVP_MD_free)> sha256(EVP_MD_fetch(nullptr, "SHA256", nullptr),
                                                         EVP_MD_free);
  EXPECT_TRUE(sha256);
  EXPECT_EQ(ERR_peek_error(), 0u) << "our failures stay out of the thread's error queue";
}

TEST(Pfx, NotAPfx) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "a");
  // Half the blob still starts with a valid header, but its outer length promises more bytes than
  // remain.
  Bytes truncated(f.pfx.begin(), f.pfx.begin() + static_cast<long>(f.pfx.size() / 2));
  // From nothing at all to near misses: no bytes, an empty SEQUENCE, the cut blob, well-formed DER
  // of another type, and 64 bytes whose first is no SEQUENCE tag.
  for (const Bytes& bad : {Bytes{}, Bytes{0x30, 0x00}, truncated, f.certDer, Bytes(64, 'x')}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(PFXIsPFXBlob(bad));
    EXPECT_FALSE(PFXVerifyPassword(bad, Password(u"pass")));
    EXPECT_FALSE(PFXImportCertStore(bad, Password(u"pass"), true));
  }
}

TEST(Pfx, NonAsciiPasswordsGoOverAsBmpStrings) {
  TempDir dir;
  for (const auto& p : kProtections) {
    SCOPED_TRACE(p.name);
    // The openssl command takes the password as UTF-8 and derives from its BMPString, as the
    // platform does from UTF-16.
    PfxFixture f = MakePfx(dir, "n" + std::to_string(static_cast<int>(p.protection)),
                           {.password = "p\xC3\xA4ss \xE5\xAF\x86\xE7\xA0\x81 \xF0\x9F\x94\x91",
                            .protection = p.protection});
    // The same text as the UTF-8 bytes above. The last character is the surrogate pair D83D DD11,
    // which must join to U+1F511 and so to F0 9F 94 91; converting each half alone would derive a
    // different key.
    EXPECT_TRUE(PFXVerifyPassword(f.pfx, Password(u"päss 密码 🔑")));
    // Plain a in place of ä must fail, which shows that accents are not folded away.
    EXPECT_FALSE(PFXVerifyPassword(f.pfx, Password(u"pass 密码 🔑")));
    EXPECT_TRUE(PFXImportCertStore(f.pfx, Password(u"päss 密码 🔑"), true));
    // A lone surrogate has no BMPString form: refused, never guessed.
    EXPECT_FALSE(PFXVerifyPassword(f.pfx, Password(std::u16string(u"p") + char16_t(0xD83D))));
  }
}

// PKCS#12 tells no password (no bytes) from the empty one (the BMPString terminator); files of
// both kinds exist, and an empty password opens either.
Bytes PfxWithPassword(const PfxFixture& f, const char* password, bool mac) {
  // Key and certificate are read back from the fixture's PEM files, so the new blob holds the same
  // pair under another password.
  std::unique_ptr<BIO, decltype(&BIO_free)> keyIn(BIO_new_file(f.keyPem.c_str(), "r"), BIO_free);
  std::unique_ptr<BIO, decltype(&BIO_free)> certIn(BIO_new_file(f.certPem.c_str(), "r"), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr), X509_free);
  // The password pointer goes on unchanged, so null and "" stay different inputs. A MAC iteration
  // count of -1 leaves the MAC out, while 0 takes the library's default count.
  std::unique_ptr<PKCS12, decltype(&PKCS12_free)> p12(
      PKCS12_create(password, nullptr, key.get(), cert.get(), nullptr, 0, 0, 0, mac ? 0 : -1, 0),
      PKCS12_free);
  EXPECT_TRUE(p12);
  // Starting from null makes i2d_PKCS12 allocate the buffer, which is copied and then released
  // with OPENSSL_free.
  unsigned char* der = nullptr;
  int len = i2d_PKCS12(p12.get(), &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

TEST(Pfx, EmptyPasswords) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "e", {.password = ""});  // the openssl command's empty password
  struct Case {
    const char* what;
    Bytes pfx;
  } cases[] = {
      {"openssl command, empty password", f.pfx},
      {"empty string", PfxWithPassword(f, "", true)},
      {"no password at all", PfxWithPassword(f, nullptr, true)},
      {"no MAC, empty string", PfxWithPassword(f, "", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(PFXVerifyPassword(c.pfx, Password(u"")));
    // A single space is a password like any other and must not be trimmed to the empty one.
    EXPECT_FALSE(PFXVerifyPassword(c.pfx, Password(u" ")));
    auto store = PFXImportCertStore(c.pfx, Password(u""), true);
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->First()->HasKeyLink());
  }
}

TEST(Pfx, WithoutMacThePasswordIsProvedByDecryption) {
  TempDir dir;
  PfxFixture f = MakePfx(dir, "m");
  // With no MAC to check, only the encrypted contents can tell a right password from a wrong one.
  Bytes pfx = PfxWithPassword(f, "right", false);
  // The format test takes no password, so a missing MAC makes no difference to it.
  EXPECT_TRUE(PFXIsPFXBlob(pfx));
  EXPECT_TRUE(PFXVerifyPassword(pfx, Password(u"right")));
  EXPECT_FALSE(PFXVerifyPassword(pfx, Password(u"wrong")));
  // Contents decrypted with the wrong key do not unpack, so the import returns nothing rather than
  // a partly filled store.
  EXPECT_FALSE(PFXImportCertStore(pfx, Password(u"wrong"), true));
  EXPECT_TRUE(PFXImportCertStore(pfx, Password(u"right"), true));
}

TEST(Pfx, StoreKeepsTheBlobsOrderAndTheKeyGoesToItsCertificateOnly) {
  TempDir dir;
  struct Case {
    const char* what;
    bool keyCertSecond;
  } cases[] = {{"key's certificate first, then the CA", false},
               {"CA first, key's certificate second", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PfxFixture f = MakePfx(dir, c.keyCertSecond ? "second" : "first",
                           {.includeChain = true, .keyCertSecond = c.keyCertSecond});
    auto store = PFXImportCertStore(f.pfx, Password(u"pass"), true);
    ASSERT_TRUE(store);
    // Guards the indexing below, which needs both entries.
    ASSERT_EQ(store->size(), 2u);
    // With keyCertSecond set, the key's certificate is expected at index 1 and the CA at 0;
    // otherwise the other way round. An import that moved the key's certificate to the front or
    // the back would fail one of the two cases.
    const Certificate& keyCert = store->All()[c.keyCertSecond ? 1 : 0];
    const Certificate& caCert = store->All()[c.keyCertSecond ? 0 : 1];
    EXPECT_TRUE(std::ranges::equal(keyCert.Encoded(), f.certDer));
    EXPECT_EQ(caCert.SimpleDisplayName(NameOf::Subject), "Test CA");
    EXPECT_TRUE(keyCert.HasKeyLink());
    // The key must follow its public key, not a position: the CA stays without one even when it
    // comes first.
    EXPECT_FALSE(caCert.HasKeyLink());
  }
}

}  // namespace
}  // namespace vq::crypto
