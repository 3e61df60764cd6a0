// PFXIsPFXBlob, PFXVerifyPassword and PFXImportCertStore on OpenSSL's PKCS#12 functions.
//
// The import walks the safe bags itself rather than calling PKCS12_parse: the store must keep
// the blob's certificate order (PKCS12_parse moves the key's certificate out of it), and every
// key must go to the certificate whose public key it completes.
#include "platform/crypto/pfx.h"

#include <climits>

#include "platform/crypto/certificate_impl.h"
#include "platform/crypto/library_context.h"
#include "platform/text/code_points.h"

namespace vq::crypto {
namespace {

// PKCS#12 derives its keys from the password as a BMPString; OpenSSL takes the password as UTF-8
// and builds that BMPString itself, so the UTF-16 units go over as UTF-8. Nothing for a lone
// surrogate, which no BMPString conversion can carry.
std::optional<SecretString> PasswordAsUtf8(std::u16string_view wide) {
  SecretString out;
  auto put = [&out](char32_t c) {
    char b[4];
    out.Append(std::string_view(b, text::EncodeUtf8(c, b)));
    WipeMemory(b, sizeof b);
  };
  for (const text::CodePoint c : text::CodePoints(wide)) {
    if (c.lone()) return std::nullopt;
    put(c.value);
  }
  return out;
}

UniquePkcs12 Decode(ByteSpan blob) {
  OSSL_LIB_CTX* ctx = LibraryContext();
  if (ctx == nullptr || blob.empty() || blob.size() > static_cast<std::size_t>(LONG_MAX)) {
    return nullptr;
  }
  // Decoding into an object made in our context makes the MAC check and the decryption use our
  // providers (RC2 among them) rather than the process's default context.
  PKCS12* p12 = PKCS12_init_ex(NID_pkcs7_data, ctx, nullptr);
  if (p12 == nullptr) return nullptr;
  const unsigned char* p = blob.data();
  if (d2i_PKCS12(&p12, &p, static_cast<long>(blob.size())) == nullptr) return nullptr;
  return UniquePkcs12(p12);
}

// The password in the form that opens the blob. An empty password is tried both as no password
// and as the empty string: they differ in PKCS#12 (no bytes, or just the BMPString terminator),
// and files of either kind exist, so the platform accepts an empty password for both.
struct PasswordForm {
  const char* pass = nullptr;  // null: no password at all
  int length = 0;
};

std::vector<PasswordForm> Candidates(const SecretString& utf8) {
  if (utf8.empty()) return {PasswordForm{nullptr, 0}, PasswordForm{"", 0}};
  if (utf8.size() > static_cast<std::size_t>(INT_MAX)) return {};
  return {PasswordForm{utf8.c_str(), static_cast<int>(utf8.size())}};
}

struct Contents {
  std::vector<Bytes> certificates;  // DER, in the blob's order
  std::vector<UniqueEvpPkey> keys;
};

// One DER element of `in` with tag `tag`: its contents, and `in` moved past it.
std::optional<ByteSpan> DerElement(ByteSpan& in, std::uint8_t tag) {
  if (in.size() < 2 || in[0] != tag) return std::nullopt;
  std::size_t length = in[1];
  std::size_t header = 2;
  if (length & 0x80) {
    const std::size_t count = length & 0x7F;
    if (count == 0 || count > 4 || in.size() < 2 + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = (length << 8) | in[2 + i];
    header += count;
  }
  if (in.size() - header < length) return std::nullopt;
  ByteSpan contents = in.subspan(header, length);
  in = in.subspan(header + length);
  return contents;
}

// The DER of the certificate in a certificate bag, without decoding the certificate (OpenSSL 3.0
// offers the certificate only decoded, in the default context):
//   SafeBag ::= SEQUENCE { bagId OID, bagValue [0] EXPLICIT CertBag, bagAttributes SET OPTIONAL }
//   CertBag ::= SEQUENCE { certId OID, certValue [0] EXPLICIT OCTET STRING }
std::optional<Bytes> CertificateOfBag(const PKCS12_SAFEBAG* bag) {
  unsigned char* encoded = nullptr;
  const int size = i2d_PKCS12_SAFEBAG(bag, &encoded);
  if (size <= 0) return std::nullopt;
  UniqueOpensslBytes owner(encoded);
  ByteSpan in(encoded, static_cast<std::size_t>(size));
  constexpr std::uint8_t kSequence = 0x30, kOid = 0x06, kExplicit0 = 0xA0, kOctets = 0x04;
  auto safeBag = DerElement(in, kSequence);
  if (!safeBag || !DerElement(*safeBag, kOid)) return std::nullopt;
  auto value = DerElement(*safeBag, kExplicit0);
  if (!value) return std::nullopt;
  auto certBag = DerElement(*value, kSequence);
  if (!certBag || !DerElement(*certBag, kOid)) return std::nullopt;
  auto certValue = DerElement(*certBag, kExplicit0);
  if (!certValue) return std::nullopt;
  auto octets = DerElement(*certValue, kOctets);
  if (!octets || octets->empty()) return std::nullopt;
  return Bytes(octets->begin(), octets->end());
}

bool ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, const PasswordForm& password, Contents& out) {
  OSSL_LIB_CTX* ctx = LibraryContext();
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_keyBag: {
        UniqueEvpPkey key(EVP_PKCS82PKEY_ex(PKCS12_SAFEBAG_get0_p8inf(bag), ctx, nullptr));
        if (!key) return false;
        out.keys.push_back(std::move(key));
        break;
      }
      case NID_pkcs8ShroudedKeyBag: {
        UniquePkcs8 p8(PKCS12_decrypt_skey_ex(bag, password.pass, password.length, ctx, nullptr));
        if (!p8) return false;
        UniqueEvpPkey key(EVP_PKCS82PKEY_ex(p8.get(), ctx, nullptr));
        if (!key) return false;
        out.keys.push_back(std::move(key));
        break;
      }
      case NID_certBag: {
        if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;  // SDSI certificates
        // The certificate's DER as the bag carries it, decoded only once, by the store, in our
        // own context.
        std::optional<Bytes> der = CertificateOfBag(bag);
        if (!der) return false;
        out.certificates.push_back(std::move(*der));
        break;
      }
      case NID_safeContentsBag:
        // Nesting is bounded by the ASN.1 decoder's depth limit.
        if (!ReadBags(PKCS12_SAFEBAG_get0_safes(bag), password, out)) return false;
        break;
      default:  // CRL and secret bags carry nothing a certificate store holds
        break;
    }
  }
  return true;
}

std::optional<Contents> ReadContents(PKCS12* p12, const PasswordForm& password) {
  UniquePkcs7Stack safes(PKCS12_unpack_authsafes(p12));
  if (!safes) return std::nullopt;
  Contents out;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    UniqueSafebags bags;
    if (PKCS7_type_is_data(safe)) {
      bags.reset(PKCS12_unpack_p7data(safe));
    } else if (PKCS7_type_is_encrypted(safe)) {
      bags.reset(PKCS12_unpack_p7encdata(safe, password.pass, password.length));
    } else {
      continue;  // public-key protected safes need a key we do not have
    }
    if (!bags || !ReadBags(bags.get(), password, out)) return std::nullopt;
  }
  return out;
}

// The password form that opens the blob: the one its MAC verifies with, or, for a blob without
// a MAC, the one its contents decrypt with.
std::optional<PasswordForm> OpeningForm(PKCS12* p12, const SecretString& utf8) {
  for (const PasswordForm& form : Candidates(utf8)) {
    bool opens = PKCS12_mac_present(p12) ? PKCS12_verify_mac(p12, form.pass, form.length) == 1
                                         : ReadContents(p12, form).has_value();
    if (opens) return form;
  }
  return std::nullopt;
}

}  // namespace

bool PFXIsPFXBlob(ByteSpan blob) {
  ErrorMark mark;
  return Decode(blob) != nullptr;
}

bool PFXVerifyPassword(ByteSpan blob, const SecretU16& password) {
  ErrorMark mark;
  UniquePkcs12 p12 = Decode(blob);
  if (!p12) return false;
  std::optional<SecretString> utf8 = PasswordAsUtf8(password.view());
  return utf8 && OpeningForm(p12.get(), *utf8).has_value();
}

std::optional<CertStore> PFXImportCertStore(ByteSpan blob, const SecretU16& password,
                                            bool /*exportable: nothing can export a key*/) {
  auto store = PFXOpen(blob, password, false);
  if (!store) return std::nullopt;
  return std::move(*store);
}

Result<CertStore, PfxStatus> PFXOpen(ByteSpan blob, const SecretU16& password,
                                     bool /*exportable: nothing can export a key*/) {
  ErrorMark mark;
  UniquePkcs12 p12 = Decode(blob);
  if (!p12) return PfxStatus::NotPfx;
  std::optional<SecretString> utf8 = PasswordAsUtf8(password.view());
  if (!utf8) return PfxStatus::WrongPassword;
  std::optional<PasswordForm> form = OpeningForm(p12.get(), *utf8);
  if (!form) return PfxStatus::WrongPassword;
  std::optional<Contents> contents = ReadContents(p12.get(), *form);
  if (!contents) return PfxStatus::Unreadable;

  CertStore store;
  for (const Bytes& der : contents->certificates) {
    std::optional<Certificate> cert = Certificate::FromDer(der);
    if (!cert) return PfxStatus::Unreadable;
    store.Add(*cert);
  }
  // Each key goes to the certificates that carry its public key; a key that no certificate
  // carries is dropped here, and with it the only copy of its private numbers.
  for (UniqueEvpPkey& key : contents->keys) {
    auto shared = std::shared_ptr<EVP_PKEY>(key.release(), EVP_PKEY_free);
    for (const Certificate& stored : store.All()) {
      const EVP_PKEY* pub = X509_get0_pubkey(stored.impl().x509.get());
      if (pub == nullptr || EVP_PKEY_eq(pub, shared.get()) != 1) continue;
      Certificate holder = stored;
      CertificateAccess::SetPrivateKey(holder, shared);
    }
  }
  return store;
}

}  // namespace vq::crypto
