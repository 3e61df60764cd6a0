// The binding against libraries that lack some of the names: stand-ins built beside the tests.
#include <gtest/gtest.h>

#include <string>

#include "alglib/pkcs12.h"
#include "alglib/pkcs12_table.h"
#include "alglib/subject_field.h"
#include "alglib/testing/pfx_checks.h"
#include "platform/dynlib/dynlib.h"
#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::alglib {
namespace {

using testing::MakePfx;
using testing::PfxOptions;
using testing::TempDir;

std::string LibraryFileSetting(const std::string& file) {
  return "[alglib]\nfile = \"" + file + "\"\n";
}

TEST(BindingTest, LibraryWithOnlyTheCalledEntriesServesEveryOperation) {
  const std::string fake = VQ_FAKE_ALGLIB_CALLED_ONLY;
  TempDir dir;
  PfxOptions options;
  options.subject = "/CN=Fake/SN=serial-1";
  options.includeChain = true;
  const auto fixture = MakePfx(dir, "p", options);
  settings::ScopedOverride useFake(LibraryFileSetting(fake));
  ASSERT_TRUE(LoadPKCS12Table());
  {
    const auto table = CurrentPkcs12Table();
    ASSERT_TRUE(table);
    EXPECT_EQ(table->EVP_CipherInit, nullptr);
    EXPECT_EQ(table->EVP_CIPHER_CTX_init, nullptr);
    EXPECT_EQ(table->OSSL_PROVIDER_load, nullptr);
    EXPECT_EQ(table->Context(), nullptr);
  }

  CertificateObject certificate;
  PrivateKeyObject key;
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, SecretString("pass"), certificate, key));
  ContainerObject container = CreatePKCS12(SecretString("new"), key, certificate);
  ASSERT_TRUE(container);
  LibraryBytes der;
  ASSERT_EQ(EncodePKCS12(container, der), EncodeStatus::Ok);
  const auto report = testing::OpenPfxWithOpenssl(dir, der.bytes(), "new");
  EXPECT_TRUE(report.opened) << report.info;
  EXPECT_EQ(report.certificates, 1);
  LibraryBytes certificateDer;
  ASSERT_EQ(EncodeX509(certificateDer, certificate), EncodeStatus::Ok);
  EXPECT_EQ(Bytes(certificateDer.bytes().begin(), certificateDer.bytes().end()), fixture.certDer);

  // Binding and releasing the X.509 table (its own handle on the same file) leaves the PKCS#12
  // table's library in place and its entries usable.
  char text[100] = {};
  int length = 100;
  ASSERT_TRUE(GetSubjectFieldText(fixture.certDer, "SN", text, length));
  EXPECT_STREQ(text, "serial-1");
  EXPECT_TRUE(dynlib::IsLoaded(fake));
  ASSERT_TRUE(ParsePKCS12(fixture.pfx, SecretString("pass"), certificate, key));

  // The 3DES/SHA-1 profile needs PKCS12_set_mac, which this library lacks.
  {
    settings::ScopedOverride legacy(LibraryFileSetting(fake) + "pfx_profile = \"legacy\"\n");
    EXPECT_FALSE(CreatePKCS12(SecretString("new"), key, certificate));
  }

  // Released only when the table and every object it handed out are gone.
  FreePKCS12Table();
  EXPECT_TRUE(dynlib::IsLoaded(fake));
  container.reset();
  der.reset();
  certificateDer.reset();
  certificate.reset();
  key.reset();
  EXPECT_FALSE(dynlib::IsLoaded(fake));
}

TEST(BindingTest, NothingIsHandedOutThatCouldNotBeReleased) {
  const std::string fake = VQ_FAKE_ALGLIB_NO_RELEASE;
  TempDir dir;
  PfxOptions options;
  options.subject = "/CN=Fake/SN=serial-1";
  const auto fixture = MakePfx(dir, "p", options);
  settings::ScopedOverride useFake(LibraryFileSetting(fake));
  ASSERT_TRUE(LoadPKCS12Table());

  CertificateObject certificate;
  PrivateKeyObject key;
  EXPECT_FALSE(ParsePKCS12(fixture.pfx, SecretString("pass"), certificate, key));
  int length = 100;
  char text[100] = {};
  EXPECT_FALSE(GetSubjectFieldText(fixture.certDer, "SN", text, length));
  FreePKCS12Table();
  EXPECT_FALSE(dynlib::IsLoaded(fake));
}

}  // namespace
}  // namespace vq::alglib
