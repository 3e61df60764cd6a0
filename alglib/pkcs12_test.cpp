/*
 * Runs the PKCS#12 wrappers from end to end: fixture containers are parsed into a key and a
 * certificate, rebuilt under another password, and the result is opened with the openssl tool, so
 * the wrappers are not judged by their own parser alone. Most tests share a fixture that binds the
 * process-wide entry table before the body and releases it afterwards. The parsed objects hold
 * their own reference to that table, which one test uses to work on after the release. Settings
 * overrides choose the protection profile, the code page or a library file that does not exist,
 * and last until the end of their scope.
 */
#include "alglib/pkcs12.h"

#include <gtest/gtest.h>

#include <string>

#include "alglib/pkcs12_table.h"
#include "alglib/rsa_key.h"
#include "alglib/testing/pfx_checks.h"
#include "platform/dynlib/dynlib.h"
#include "platform/settings/settings.h"
#include "platform/text/local_text.h"
#include "tests/testing/fixtures.h"

namespace vq::alglib {
namespace {

using testing::MakePfx;
using testing::OpenPfxWithOpenssl;
using testing::PfxOptions;
using testing::TempDir;

// The span only views memory the library allocated, so bytes that must outlive the LibraryBytes
// have to be copied out.
Bytes Copy(const LibraryBytes& bytes) {
  return Bytes(bytes.bytes().begin(), bytes.bytes().end());
}

SecretString Secret(std::string_view text) {
  return SecretString(text);
}

// Re-encrypts a parsed key and certificate under `password`: the DER of the new container.
Bytes Rebuild(const PrivateKeyObject& key, const CertificateObject& certificate,
              const std::string& password) {
  ContainerObject container = CreatePKCS12(Secret(password), key, certificate);
  // EXPECT, not ASSERT: gtest's fatal checks need a function returning void. After a failed
  // creation the code can still go on, because EncodePKCS12 answers Failed for an empty container
  // and the caller gets no bytes.
  EXPECT_TRUE(container);
  LibraryBytes der;
  EXPECT_EQ(EncodePKCS12(container, der), EncodeStatus::Ok);
  EXPECT_FALSE(der.empty());
  // The encoding is an allocation of its own with its own table reference, so the container can go
  // before the bytes are copied.
  FreePKCS12(std::move(container));
  return Copy(der);
}

class Pkcs12Test : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so no test runs against an unbound table.
  void SetUp() override { ASSERT_TRUE(LoadPKCS12Table()); }
  void TearDown() override { FreePKCS12Table(); }
  TempDir dir_;
};

TEST_F(Pkcs12Test, BindsEveryEntryOfTheTableFromCurrentLibcrypto) {
  const auto table = CurrentPkcs12Table();
  ASSERT_TRUE(table);
  // Function pointers and plain addresses are brought to one type so that a single loop can check
  // them. Indexes 0 to 13 are the table's fourteen entries in binding order; 14 to 18 are the
  // release functions and the two entries the legacy profile needs. A failure traced as 6, for
  // example, means PKCS12_create.
  const void* entries[] = {
      table->EVP_CIPHER_CTX_init,
      table->EVP_CipherInit,
      table->EVP_CipherUpdate,
      table->EVP_CipherFinal,
      table->EVP_des_ede3_ecb,
      table->EVP_des_ecb,
      reinterpret_cast<const void*>(table->PKCS12_create),
      reinterpret_cast<const void*>(table->PKCS12_parse),
      reinterpret_cast<const void*>(table->PKCS12_free),
      reinterpret_cast<const void*>(table->i2d_PKCS12),
      reinterpret_cast<const void*>(table->d2i_PKCS12),
      reinterpret_cast<const void*>(table->OPENSSL_add_all_algorithms_noconf),
      reinterpret_cast<const void*>(table->ERR_load_crypto_strings),
      reinterpret_cast<const void*>(table->i2d_X509),
      reinterpret_cast<const void*>(table->EVP_PKEY_free),
      reinterpret_cast<const void*>(table->X509_free),
      reinterpret_cast<const void*>(table->CRYPTO_free),
      reinterpret_cast<const void*>(table->PKCS12_set_mac),
      reinterpret_cast<const void*>(table->EVP_sha1),
  };
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NE(entries[i], nullptr);
  }
}

TEST_F(Pkcs12Test, PasswordChangeRoundTripsForEveryProtection) {
  const struct {
    const char* name;
    PfxOptions::Protection protection;
  } cases[] = {
      {"modern", PfxOptions::Protection::Modern},
      {"3des", PfxOptions::Protection::Legacy3Des},
      {"rc2", PfxOptions::Protection::LegacyRc2},  // needs the legacy provider
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PfxOptions options;
    options.password = "old pass";
    options.protection = c.protection;
    const auto fixture = MakePfx(dir_, c.name, options);

    CertificateObject certificate;
    PrivateKeyObject key;
    ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("old pass"), certificate, key));
    ASSERT_TRUE(certificate);
    ASSERT_TRUE(key);
    const Bytes rebuilt = Rebuild(key, certificate, "new pass");

    const auto withNew = OpenPfxWithOpenssl(dir_, rebuilt, "new pass");
    EXPECT_TRUE(withNew.opened) << withNew.info;
    EXPECT_EQ(withNew.keys, 1);
    EXPECT_EQ(withNew.certificates, 1);
    // Without this check, a rebuild that kept the old password beside the new one would go
    // unnoticed.
    EXPECT_FALSE(OpenPfxWithOpenssl(dir_, rebuilt, "old pass").opened);

    CertificateObject again;
    PrivateKeyObject againKey;
    EXPECT_TRUE(ParsePKCS12(rebuilt, Secret("new pass"), again, againKey));
    // The outputs still hold the objects of the successful parse above, so finding them empty
    // afterwards shows that the failing call cleared them.
    EXPECT_FALSE(ParsePKCS12(rebuilt, Secret("old pass"), again, againKey));
    EXPECT_FALSE(again);
    EXPECT_FALSE(againKey);
  }
}

TEST_F(Pkcs12Test, OldCiphersComeFromAContextOfOurOwn) {
  PfxOptions options;
  options.protection = PfxOptions::Protection::LegacyRc2;
  const auto fixture = MakePfx(dir_, "rc2", options);
  CertificateObject certificate;
  PrivateKeyObject key;
  // This parse has to come before the provider checks: the table makes its context, and loads the
  // legacy provider into it, on first use.
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));

  // The process's default context, which the host shares, gained no provider.
  dynlib::LibraryHandle libcrypto = dynlib::LoadLibrary("libcrypto.so.3");
  auto available =
      dynlib::GetProcAddressAs<int (*)(void*, const char*)>(libcrypto, "OSSL_PROVIDER_available");
  ASSERT_NE(available, nullptr);
  // A null context means the calling thread's current default. ContextScope put that back when the
  // parse returned; had it not, null would name the table's own context and the answer would be 1.
  EXPECT_EQ(available(nullptr, "legacy"), 0);
  // OpenSSL brings in the default provider by itself only while no provider has been loaded
  // explicitly into that context, so this also shows that the parse loaded none there.
  EXPECT_EQ(available(nullptr, "default"), 1);
}

TEST_F(Pkcs12Test, ChainIsReducedToTheKeyAndItsCertificate) {
  // Both orders are tried because the certificate has to be chosen by its match with the key, not
  // by its place in the container.
  for (bool keyCertSecond : {false, true}) {
    SCOPED_TRACE(keyCertSecond);
    PfxOptions options;
    options.includeChain = true;
    options.keyCertSecond = keyCertSecond;
    options.friendlyName = "old alias";
    const auto fixture = MakePfx(dir_, keyCertSecond ? "second" : "chain", options);

    CertificateObject certificate;
    PrivateKeyObject key;
    ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));
    LibraryBytes der;
    ASSERT_EQ(EncodeX509(der, certificate), EncodeStatus::Ok);
    EXPECT_EQ(Copy(der), fixture.certDer);  // the key's certificate, not the CA

    const auto report = OpenPfxWithOpenssl(dir_, Rebuild(key, certificate, "pass"), "pass");
    ASSERT_TRUE(report.opened) << report.info;
    // CreatePKCS12 passes no list of further certificates, so the CA of the old chain cannot
    // reappear.
    EXPECT_EQ(report.certificates, 1);
    EXPECT_EQ(testing::CertificateDerWithOpenssl(dir_, report.certificatePem), fixture.certDer);
    // The old container names its bags; the new one carries no friendly name, and one local
    // key id per bag (the library's own, not a second copy of the old one).
    EXPECT_NE(OpenPfxWithOpenssl(dir_, fixture.pfx, "pass").pem.find("friendlyName: old alias"),
              std::string::npos);
    EXPECT_EQ(report.pem.find("friendlyName"), std::string::npos) << report.pem;
    EXPECT_EQ(report.pem.find("old alias"), std::string::npos) << report.pem;
  }
}

TEST_F(Pkcs12Test, ParseRefusesWhatItCannotOpen) {
  const auto fixture = MakePfx(dir_, "p");
  // Half the file leaves the outer DER length pointing past the end of the data, so decoding fails
  // before any password is tried.
  Bytes truncated(fixture.pfx.begin(), fixture.pfx.begin() + fixture.pfx.size() / 2);
  const struct {
    const char* name;
    Bytes der;
    const char* password;
  } cases[] = {
      {"wrong password", fixture.pfx, "Pass"},
      {"not a PFX", fixture.certDer, "pass"},
      {"truncated", truncated, "pass"},
      {"empty", {}, "pass"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CertificateObject certificate;
    PrivateKeyObject key;
    // Fills both outputs first; starting from empty ones, the checks below would pass even if
    // nothing were cleared.
    ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));
    EXPECT_FALSE(ParsePKCS12(c.der, Secret(c.password), certificate, key));
    EXPECT_FALSE(certificate);  // outputs emptied on entry, none handed out
    EXPECT_FALSE(key);
  }
}

TEST_F(Pkcs12Test, DefaultsAreTheLibraryDefaultsAndLegacyIsTripleDesWithSha1) {
  const auto fixture = MakePfx(dir_, "p");
  CertificateObject certificate;
  PrivateKeyObject key;
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));

  const auto modern = OpenPfxWithOpenssl(dir_, Rebuild(key, certificate, "n"), "n");
  ASSERT_TRUE(modern.opened) << modern.info;
  // Every algorithm and count argument is 0 in this profile, so these strings pin the defaults of
  // the OpenSSL 3 library in use.
  EXPECT_NE(modern.info.find("MAC: sha256, Iteration 2048"), std::string::npos) << modern.info;
  EXPECT_NE(modern.info.find("Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 2048"),
            std::string::npos)
      << modern.info;

  // The profile is read on each CreatePKCS12 call, so the same key and certificate serve again
  // without binding the table anew.
  settings::ScopedOverride legacy("[alglib]\npfx_profile = \"legacy\"\n");
  const auto old = OpenPfxWithOpenssl(dir_, Rebuild(key, certificate, "n"), "n");
  ASSERT_TRUE(old.opened) << old.info;
  // The digest and the count come from the separate PKCS12_set_mac call, since the container is
  // first created without a MAC.
  EXPECT_NE(old.info.find("MAC: sha1, Iteration 2048"), std::string::npos) << old.info;
  EXPECT_NE(old.info.find("Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"),
            std::string::npos)
      << old.info;
  // The key bag is matched above; this covers the certificates, whose encryption is a separate
  // argument of PKCS12_create.
  EXPECT_EQ(old.info.find("AES"), std::string::npos) << old.info;
}

TEST_F(Pkcs12Test, NonAsciiPasswordsMeanTheSameTextInAnyCodePage) {
  PfxOptions options;
  options.password = "密码";  // openssl takes it as UTF-8
  const auto fixture = MakePfx(dir_, "p", options);
  settings::ScopedOverride gbk("codepage = \"GBK\"\n");
  const std::string oldGbk = text::Recode("密码", "UTF-8", "GBK");
  const std::string newGbk = text::Recode("新密码", "UTF-8", "GBK");
  // Guards the test itself: the two characters take 6 bytes in UTF-8 and 4 in GBK. Were both forms
  // equal, the parse below would succeed without any conversion.
  ASSERT_NE(oldGbk, "密码");

  CertificateObject certificate;
  PrivateKeyObject key;
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret(oldGbk), certificate, key));
  const Bytes rebuilt = Rebuild(key, certificate, newGbk);
  // The tool gets the new password as UTF-8 while CreatePKCS12 got GBK bytes, so opening proves
  // that both stand for the same text.
  EXPECT_TRUE(OpenPfxWithOpenssl(dir_, rebuilt, "新密码").opened);
}

TEST_F(Pkcs12Test, EncodingNoObjectFails) {
  LibraryBytes der;
  EXPECT_EQ(EncodeX509(der, CertificateObject()), EncodeStatus::Failed);
  EXPECT_TRUE(der.empty());
  EXPECT_EQ(EncodePKCS12(ContainerObject(), der), EncodeStatus::Failed);
  // With both objects empty there is no table to take from them, so the wrapper returns before any
  // library call.
  EXPECT_FALSE(CreatePKCS12(Secret("p"), PrivateKeyObject(), CertificateObject()));
}

TEST_F(Pkcs12Test, ObjectsOutliveTheTableThatMadeThem) {
  const auto fixture = MakePfx(dir_, "p");
  CertificateObject certificate;
  PrivateKeyObject key;
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));
  // Drops only the process's reference; the key and the certificate each keep the table, and with
  // it the library.
  FreePKCS12Table();

  EXPECT_FALSE(CurrentPkcs12Table());
  CertificateObject other;
  PrivateKeyObject otherKey;
  // Parsing starts from the current table and so fails now, whereas encoding and creating take the
  // table from the objects they are given.
  EXPECT_FALSE(ParsePKCS12(fixture.pfx, Secret("pass"), other, otherKey));
  // What was handed out still works and is released through its own library.
  LibraryBytes der;
  EXPECT_EQ(EncodeX509(der, certificate), EncodeStatus::Ok);
  EXPECT_TRUE(OpenPfxWithOpenssl(dir_, Rebuild(key, certificate, "x"), "x").opened);
}

TEST_F(Pkcs12Test, ReadsTheRsaKeyComponents) {
  PfxOptions options;
  options.bits = 512;
  const auto fixture = MakePfx(dir_, "p", options);
  CertificateObject certificate;
  PrivateKeyObject key;
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, Secret("pass"), certificate, key));
  const auto components = ReadRSAKeyComponents(key);
  ASSERT_TRUE(components);

  auto modulus = testing::Run("openssl rsa -noout -modulus -in " +
                              testing::ShellQuote(fixture.keyPem.string()));
  std::string hex;
  // Two uppercase digits per byte, high half first, as openssl prints them: 0xC5 becomes "C5". A
  // 512-bit modulus gives 64 bytes and 128 digits.
  for (std::uint8_t b : components->modulus) {
    static const char digits[] = "0123456789ABCDEF";
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  EXPECT_EQ(modulus.output, "Modulus=" + hex + "\n");
  // 65537, big-endian without leading zeros.
  EXPECT_EQ(components->publicExponent, (SecretBytes{0x01, 0x00, 0x01}));
  // Each prime is half of the 512-bit modulus: 256 bits, or 32 bytes.
  EXPECT_EQ(components->prime1.size(), 32u);
  EXPECT_EQ(components->prime2.size(), 32u);
  // The coefficient is a remainder modulo a prime and may begin with zero bytes, so only its upper
  // bound is fixed.
  EXPECT_LE(components->coefficient.size(), 32u);
  EXPECT_FALSE(ReadRSAKeyComponents(PrivateKeyObject()));
}

// Stands outside the fixture, whose SetUp demands a successful load.
TEST(Pkcs12UnboundTest, MissingLibraryFailsEveryWrapperItsOwnWay) {
  TempDir dir;
  const auto fixture = MakePfx(dir, "p");
  // The slash makes this a path, so the system's library search cannot find some other file of
  // that name.
  settings::ScopedOverride missing("[alglib]\nfile = \"" + (dir / "libnothing.so").string() +
                                   "\"\n");
  EXPECT_FALSE(LoadPKCS12Table());
  EXPECT_FALSE(CurrentPkcs12Table());
  CertificateObject certificate;
  PrivateKeyObject key;
  EXPECT_FALSE(ParsePKCS12(fixture.pfx, SecretString("pass"), certificate, key));
  LibraryBytes der;
  EXPECT_EQ(EncodeX509(der, certificate), EncodeStatus::Failed);
  EXPECT_EQ(EncodePKCS12(ContainerObject(), der), EncodeStatus::Failed);
  EXPECT_FALSE(CreatePKCS12(SecretString("pass"), key, certificate));
  // Releasing an empty container, and a table that was never bound, must do nothing: an empty
  // owner runs no deleter, and the slot merely swaps null for null.
  FreePKCS12(ContainerObject());
  FreePKCS12Table();
}

}  // namespace
}  // namespace vq::alglib
