/*
 * Builds X.509 certificates in memory with OpenSSL and checks what Certificate and CertStore make
 * of them. A test describes a certificate as a CertSpec; MakeCertDer turns it into signed DER,
 * with FillName and AddExtension filling in names and extensions, and Make decodes that through
 * Certificate::FromDer. The certificates share one RSA key, so they differ only in what their
 * specs say. Display names come out in the configured code page, so tests whose result depends on
 * it set one with ScopedOverride first.
 */
#include "platform/crypto/certificate.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "platform/settings/settings.h"
#include "tests/testing/fixtures.h"

namespace vq::crypto {
namespace {

// Certificates made in the test process, so that names can hold what the openssl command will
// not write (BMPString values, a zero unit, empty names, multi-valued RDNs).
struct Attr {
  // Looked up by OpenSSL; a name it does not know makes FillName's assertion fail.
  const char* field;         // short name, e.g. "CN"
  std::string value;         // UTF-8
  int type = MBSTRING_UTF8;  // a V_ASN1_ type takes the bytes as they are, past length limits
  int set = 0;               // 0: a new RDN; -1: joined to the previous RDN
};

struct CertSpec {
  // Attributes are encoded in the order given here, which the display name rules depend on.
  std::vector<Attr> subject;
  // Empty: the subject is used, which makes the certificate self-issued.
  std::vector<Attr> issuer;
  std::string subjectAltName;  // e.g. "email:a@b.c" (config form); empty: none
  std::string issuerAltName;
  // Four-digit year and a final Z for UTC; ASN1_TIME_set_string stores this form as
  // GeneralizedTime even for years before 2050.
  std::string notBefore = "20200101000000Z";
  std::string notAfter = "20300101000000Z";
};

EVP_PKEY* TestKey() {
  // Generated on first use and kept for the whole process, because making an RSA key for each
  // certificate would slow the tests. X509_set_pubkey takes its own reference, so freeing a
  // certificate leaves the key usable.
  static EVP_PKEY* key = EVP_RSA_gen(1024);
  return key;
}

// Returns void because ASSERT_EQ needs that; a failure leaves only this helper, and MakeCertDer
// goes on. The length is passed explicitly, since BMPString values contain zero bytes that would
// end a C string, and the location -1 appends each entry after those before it.
void FillName(X509_NAME* name, const std::vector<Attr>& attrs) {
  for (const Attr& a : attrs) {
    ASSERT_EQ(X509_NAME_add_entry_by_txt(name, a.field, a.type,
                                         reinterpret_cast<const unsigned char*>(a.value.data()),
                                         static_cast<int>(a.value.size()), -1, a.set),
              1)
        << a.field;
  }
}

void AddExtension(X509* x, int nid, const std::string& value) {
  if (value.empty()) return;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  ASSERT_NE(ext, nullptr) << value;
  // X509_add_ext stores a duplicate, so `ext` still belongs to this function and is freed next.
  X509_add_ext(x, ext, -1);
  X509_EXTENSION_free(ext);
}

Bytes MakeCertDer(const CertSpec& spec) {
  std::unique_ptr<X509, decltype(&X509_free)> x(X509_new(), X509_free);
  // The version field counts from zero: 2 means X.509 v3, the version that may carry extensions.
  X509_set_version(x.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x.get()), 7);
  FillName(X509_get_subject_name(x.get()), spec.subject);
  FillName(X509_get_issuer_name(x.get()), spec.issuer.empty() ? spec.subject : spec.issuer);
  ASN1_TIME_set_string(X509_getm_notBefore(x.get()), spec.notBefore.c_str());
  ASN1_TIME_set_string(X509_getm_notAfter(x.get()), spec.notAfter.c_str());
  X509_set_pubkey(x.get(), TestKey());
  AddExtension(x.get(), NID_subject_alt_name, spec.subjectAltName);
  AddExtension(x.get(), NID_issuer_alt_name, spec.issuerAltName);
  // Signing comes last because the signature covers the names, dates, key and extensions set
  // above.
  X509_sign(x.get(), TestKey(), EVP_sha256());
  unsigned char* der = nullptr;
  // With a null pointer to start from, i2d_X509 allocates the buffer itself, so it goes back
  // through OPENSSL_free once copied.
  int len = i2d_X509(x.get(), &der);
  Bytes out(der, der + len);
  OPENSSL_free(der);
  return out;
}

Certificate Make(const CertSpec& spec) {
  auto cert = Certificate::FromDer(MakeCertDer(spec));
  EXPECT_TRUE(cert);
  return *cert;
}

// A UTF-16 text as a BMPString value (big-endian units).
std::string Bmp(std::u16string_view text) {
  std::string out;
  for (char16_t u : text) {
    // High byte first: u'B' (0x0042) becomes 00 42, and '北' (0x5317) becomes 53 17.
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  }
  return out;
}

TEST(Certificate, DecodesDerAndKeepsExactlyItsEncoding) {
  Bytes der = MakeCertDer({.subject = {{"CN", "Alice"}}});
  auto cert = Certificate::FromDer(der);
  ASSERT_TRUE(cert);
  EXPECT_TRUE(std::ranges::equal(cert->Encoded(), der));

  // A zero-padded buffer (as a provider hands out) decodes to the certificate alone.
  Bytes padded = der;
  // The extra byte must not show up in Encoded(), so the length has to come from the decoded
  // certificate and not from the input.
  padded.push_back(0);
  auto fromPadded = Certificate::FromDer(padded);
  ASSERT_TRUE(fromPadded);
  EXPECT_TRUE(std::ranges::equal(fromPadded->Encoded(), der));

  // Nothing at all, a SEQUENCE that promises three bytes but has two, a certificate short of its
  // last byte, and bytes that are no DER.
  for (Bytes bad : {Bytes{}, Bytes{0x30, 0x03, 0x02, 0x01}, Bytes(der.begin(), der.end() - 1),
                    Bytes(100, 0xFF)}) {
    SCOPED_TRACE(bad.size());
    EXPECT_FALSE(Certificate::FromDer(bad));
  }
}

TEST(Certificate, SimpleDisplayNameRules) {
  struct Case {
    const char* what;
    CertSpec spec;
    std::string subject;
    std::string issuer;
  } cases[] = {
      {"common name first, even after other attributes",
       {.subject = {{"C", "CN"}, {"O", "Org"}, {"OU", "Unit"}, {"CN", "Alice"}, {"CN", "Bob"}},
        .issuer = {{"CN", "Test CA"}}},
       "Alice",
       "Test CA"},
      {"organizational unit without a common name",
       {.subject = {{"O", "Org"}, {"OU", "Unit"}}, .issuer = {{"O", "Issuer Org"}}},
       "Unit",
       "Issuer Org"},
      {"organization",
       {.subject = {{"C", "CN"}, {"O", "Org"}, {"emailAddress", "a@b.c"}}},
       "Org",
       "Org"},
      {"e-mail address attribute",
       {.subject = {{"C", "CN"}, {"emailAddress", "a@b.c"}}, .subjectAltName = "email:x@y.z"},
       "a@b.c",
       "a@b.c"},
      {"rfc822 alternative name, subject and issuer each from their own extension",
       {.subject = {{"C", "CN"}, {"L", "City"}},
        .issuer = {{"C", "US"}},
        .subjectAltName = "DNS:host.example,email:first@x.y,email:second@x.y",
        .issuerAltName = "email:ca@x.y"},
       "first@x.y",
       "ca@x.y"},
      {"first attribute", {.subject = {{"L", "City"}, {"C", "CN"}}}, "City", "City"},
      {"empty name", {.subject = {}}, "", ""},
      {"BMPString value",
       {.subject = {{"CN", Bmp(u"Bmp Name"), V_ASN1_BMPSTRING}}},
       "Bmp Name",
       "Bmp Name"},
      {"a zero unit ends the name",
       {.subject = {{"CN", Bmp(std::u16string(u"ab\0cd", 5)), V_ASN1_BMPSTRING}}},
       "ab",
       "ab"},
      {"ampersand kept (the signer name cuts it later)",
       {.subject = {{"CN", "A&B"}}},
       "A&B",
       "A&B"},
  };
  // Fixes the code page for the rest of the test, so the expected strings do not depend on the
  // machine's settings.
  settings::ScopedOverride o("codepage = \"UTF-8\"");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Certificate cert = Make(c.spec);
    EXPECT_EQ(cert.SimpleDisplayName(NameOf::Subject), c.subject);
    EXPECT_EQ(cert.SimpleDisplayName(NameOf::Issuer), c.issuer);
  }
}

TEST(Certificate, DisplayNameIsLocalTextCutAtWholeCharacters) {
  // `room` counts a terminating zero: the default leaves 127 bytes for text, 10 leaves 9, and 1
  // leaves none. The explicit type lets 200 characters past OpenSSL's limit for a common name.
  Certificate ascii = Make({.subject = {{"CN", std::string(200, 'n'), V_ASN1_UTF8STRING}}});
  EXPECT_EQ(ascii.SimpleDisplayName(NameOf::Subject), std::string(127, 'n'));
  EXPECT_EQ(ascii.SimpleDisplayName(NameOf::Subject, 10), std::string(9, 'n'));
  EXPECT_EQ(ascii.SimpleDisplayName(NameOf::Subject, 1), "");
  EXPECT_EQ(ascii.SimpleDisplayName(NameOf::Subject, 0), "");

  std::string hundred;  // "北" a hundred times, UTF-8
  for (int i = 0; i < 100; ++i) hundred += "\xE5\x8C\x97";
  Certificate chinese = Make({.subject = {{"CN", hundred, V_ASN1_UTF8STRING}}});
  struct Case {
    const char* codepage;
    std::string unit;  // "北" in that code page
    // How many whole characters fit in 127 bytes: 42 of three bytes make 126 and a 43rd would need
    // 129; 63 of two bytes also make 126 and a 64th would need 128.
    std::size_t fitting;
  } cases[] = {{"UTF-8", "\xE5\x8C\x97", 42}, {"GBK", "\xB1\xB1", 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codepage);
    settings::ScopedOverride o(std::string("codepage = \"") + c.codepage + "\"");
    std::string want;
    for (std::size_t i = 0; i < c.fitting; ++i) want += c.unit;
    EXPECT_EQ(chinese.SimpleDisplayName(NameOf::Subject), want);
    std::string whole;
    for (int i = 0; i < 100; ++i) whole += c.unit;
    // With room for 999 bytes nothing is cut: the name takes 300 bytes in UTF-8 and 200 in GBK.
    EXPECT_EQ(chinese.SimpleDisplayName(NameOf::Subject, 1000), whole);
  }

  // A character the code page lacks becomes its default character, as the platform's
  // conversion does.
  settings::ScopedOverride o("codepage = \"GBK\"");
  // The emoji is four bytes in UTF-8 and a surrogate pair in UTF-16, yet one question mark is
  // expected for it.
  EXPECT_EQ(Make({.subject = {{"CN", "a\xF0\x9F\x98\x80z"}}}).SimpleDisplayName(NameOf::Subject),
            "a?z");
}

TEST(Certificate, IssuerSimpleNameString) {
  // The text holds the values without their attribute types, in encoded order: ", " separates RDNs
  // and " + " joins the values within one, which the set of -1 produces for "Two". A value with a
  // comma, a leading space or quotes is put in quotes, and its inner quotes are doubled. The
  // result is UTF-16, so no code page is set.
  struct Case {
    std::vector<Attr> issuer;
    std::u16string want;
  } cases[] = {
      {{{"C", "CN"}, {"O", "北京贝摩科技有限公司"}, {"CN", "Root"}},
       u"CN, 北京贝摩科技有限公司, Root"},
      {{{"O", "Org"}, {"OU", "One"}, {"OU", "Two", MBSTRING_UTF8, -1}}, u"Org, One + Two"},
      {{{"O", "A, B"}, {"CN", " lead"}, {"OU", "say \"hi\""}},
       u"\"A, B\", \" lead\", \"say \"\"hi\"\"\""},
  };
  for (const Case& c : cases) {
    Certificate cert = Make({.subject = {{"CN", "Subject"}}, .issuer = c.issuer});
    EXPECT_EQ(cert.IssuerSimpleNameString(), c.want);
  }
}

TEST(Certificate, ValidityAsUtcDates) {
  // 23:30 UTC is already the 16th in zones half an hour or more ahead, so a conversion to local
  // time would show up as a wrong day there.
  Certificate cert = Make({.subject = {{"CN", "Dated"}},
                           .notBefore = "20210315233000Z",
                           .notAfter = "20510101000000Z"});  // GeneralizedTime after 2049
  EXPECT_EQ(cert.ValidFrom().year, 2021);
  EXPECT_EQ(cert.ValidFrom().month, 3);
  EXPECT_EQ(cert.ValidFrom().day, 15);
  EXPECT_EQ(cert.ValidTo().year, 2051);
  EXPECT_EQ(cert.ValidTo().month, 1);
  EXPECT_EQ(cert.ValidTo().day, 1);
}

// Only its presence matters to HasKeyLink; these tests never ask it to sign.
class NoSigner final : public ExternalSigner {
 public:
  std::optional<Bytes> SignDigestInfo(ByteSpan) const override { return std::nullopt; }
};

TEST(Certificate, CopiesShareTheirProperties) {
  Certificate cert = Make({.subject = {{"CN", "Shared"}}});
  Certificate copy = cert;
  EXPECT_FALSE(cert.HasKeyLink());
  EXPECT_FALSE(cert.GetKeyProvInfo());
  // Set through the copy and read through the original, which works only if both refer to the same
  // Impl.
  copy.SetKeyProvInfo({.containerName = std::nullopt, .providerName = u"Provider"});
  ASSERT_TRUE(cert.GetKeyProvInfo());
  EXPECT_EQ(cert.GetKeyProvInfo()->providerName, u"Provider");
  // keySpec was not given above, so this is the default of KeyProvInfo.
  EXPECT_EQ(cert.GetKeyProvInfo()->keySpec, 2u);
  EXPECT_TRUE(cert.HasKeyLink());

  // A fresh certificate, because `cert` already has a key link and could not show that a signer
  // alone counts as one.
  Certificate other = Make({.subject = {{"CN", "Other"}}});
  other.SetExternalSigner(std::make_shared<NoSigner>());
  EXPECT_TRUE(other.HasKeyLink());
}

TEST(CertStore, KeepsInsertionOrderAndAddsAnEncodingOnce) {
  Certificate a = Make({.subject = {{"CN", "A"}}});
  Certificate b = Make({.subject = {{"CN", "B"}}});
  CertStore store;
  EXPECT_FALSE(store.First());
  // B goes in before A, so insertion order differs from alphabetical order.
  store.Add(b);
  store.Add(a);
  // Decoded anew, this is a separate object with the same bytes; the store has to compare
  // encodings, not identities, to leave it out.
  store.Add(*Certificate::FromDer(b.Encoded()));
  ASSERT_EQ(store.size(), 2u);
  EXPECT_EQ(store.First()->SimpleDisplayName(NameOf::Subject), "B");
  EXPECT_EQ(store.All()[1].SimpleDisplayName(NameOf::Subject), "A");
}

}  // namespace
}  // namespace vq::crypto
