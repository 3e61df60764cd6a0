/*
 * Builds a two-level certificate chain in memory and packs the lower key and certificate into a
 * password-protected PFX. MakeDemoCredentials generates both keys, then calls MakeCertificate
 * twice: first for the self-signed CA, then for the signer, which needs the finished CA as its
 * issuer. A step that fails ends the work at once, and Fail turns OpenSSL's queued error into the
 * returned text. RandomPassword stands apart and draws its characters from OpenSSL's random
 * generator.
 */
#include "platform/clientcrypto/demo_credentials.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "platform/clientcrypto/openssl_ptr.h"

namespace vq::clientcrypto {
namespace {

// Reports the oldest queued error and then empties the queue, so that a later failure is not
// explained by a leftover of this one.
ErrorText Fail(const char* step) {
  char buf[256] = "unknown error";
  if (unsigned long e = ERR_get_error()) ERR_error_string_n(e, buf, sizeof buf);
  ERR_clear_error();
  return ErrorText(std::string(step) + ": " + buf);
}

// The context supplies the issuer and subject certificates from which values such as "hash" and
// "keyid:always" are computed. X509_add_ext stores a copy, so the extension is freed whether or
// not adding it worked.
bool AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A certificate for `key` named `name`, issued by `issuer` (itself when null) and signed with
// `issuerKey`.
X509Ptr MakeCertificate(std::string_view name, EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey,
                        bool isCa) {
  X509Ptr cert(X509_new());
  if (!cert) return nullptr;
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  serial[0] &= 0x7F;  // a positive serial number
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serialSet = bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  X509_NAME* subject = X509_get_subject_name(cert.get());
  // The chain stops at the first call that fails. Version 2 is how X.509 encodes v3, which
  // extensions require. The start lies 60 seconds back, so a peer whose clock is slightly behind
  // does not find the certificate not yet valid.
  const bool ok = serialSet && X509_set_version(cert.get(), 2) == 1 &&
                  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60) != nullptr &&
                  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600) != nullptr &&
                  X509_set_pubkey(cert.get(), key) == 1 &&
                  X509_NAME_add_entry_by_txt(
                      subject, "O", MBSTRING_UTF8,
                      reinterpret_cast<const unsigned char*>("VQ_Tovrin demo"), -1, -1, 0) == 1 &&
                  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                             reinterpret_cast<const unsigned char*>(name.data()),
                                             static_cast<int>(name.size()), -1, 0) == 1 &&
                  X509_set_issuer_name(
                      cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : subject) == 1;
  if (!ok) return nullptr;
  X509* issuerCert = issuer != nullptr ? issuer : cert.get();
  // Order matters: the subject key identifier hashes the public key set above, and the authority
  // key identifier is copied from the issuer's subject key identifier. For the CA the issuer is
  // this same certificate, so its own identifier must already be in place.
  const bool extensions =
      AddExtension(cert.get(), issuerCert, NID_basic_constraints,
                   isCa ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
      AddExtension(
          cert.get(), issuerCert, NID_key_usage,
          isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature,nonRepudiation") &&
      AddExtension(cert.get(), issuerCert, NID_subject_key_identifier, "hash") &&
      AddExtension(cert.get(), issuerCert, NID_authority_key_identifier, "keyid:always");
  if (!extensions) return nullptr;
  // Signing comes last because the signature covers all the fields and extensions set before.
  // X509_sign returns the signature's length, so success is a positive number, not just 1.
  if (X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0) return nullptr;
  return cert;
}

std::string Pem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  return BioText(bio.get());
}

}  // namespace

Result<DemoCredentials, ErrorText> MakeDemoCredentials(std::string_view caName,
                                                       std::string_view signerName,
                                                       const SecretString& password) {
  KeyPtr caKey(EVP_RSA_gen(2048));
  KeyPtr signerKey(EVP_RSA_gen(2048));
  if (!caKey || !signerKey) return Fail("key generation");
  X509Ptr ca = MakeCertificate(caName, caKey.get(), nullptr, caKey.get(), true);
  if (!ca) return Fail("CA certificate");
  X509Ptr signer = MakeCertificate(signerName, signerKey.get(), ca.get(), caKey.get(), false);
  if (!signer) return Fail("signer certificate");
  // PKCS12_create needs a zero-terminated name, which a string_view does not promise.
  const std::string friendly(signerName);
  // No further certificates are passed, so the CA is not in the PFX; the zeros select OpenSSL's
  // defaults.
  Pkcs12Ptr p12(PKCS12_create(password.c_str(), friendly.c_str(), signerKey.get(), signer.get(),
                              nullptr, 0, 0, 0, 0, 0));
  if (!p12) return Fail("PKCS#12 creation");
  // Starting from null makes i2d_PKCS12 allocate the buffer, which is then released with
  // OPENSSL_free after copying.
  unsigned char* der = nullptr;
  const int n = i2d_PKCS12(p12.get(), &der);
  if (n <= 0) return Fail("PKCS#12 encoding");
  DemoCredentials out;
  out.pfx.assign(der, der + n);
  OPENSSL_free(der);
  out.caCertPem = Pem(ca.get());
  out.signerCertPem = Pem(signer.get());
  return out;
}

SecretString RandomPassword(std::size_t length) {
  // Has no l, o, I, O, 0 or 1, which are easily mistaken for one another.
  static const char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  constexpr std::size_t kSize = sizeof kAlphabet - 1;
  SecretString out;
  while (out.size() < length) {
    unsigned char b = 0;
    // A failed draw must not be used: b would still be 0 and would add an 'a'.
    if (RAND_bytes(&b, 1) != 1) continue;
    // With 56 characters, 256 % 56 is 32, so bytes from 224 up are drawn again. The remaining 224
    // values map to each character exactly four times.
    if (b >= 256 - 256 % kSize) continue;  // no bias towards the first letters
    const char c = kAlphabet[b % kSize];
    out.Append(std::string_view(&c, 1));
  }
  return out;
}

}  // namespace vq::clientcrypto
