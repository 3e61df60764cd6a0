/*
 * Decodes the PFX, then checks its password, then opens it for the key and certificate, and stops
 * filling in facts at the first stage that fails.
 */
#include "platform/clientcrypto/pfx_check.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include "platform/clientcrypto/openssl_ptr.h"

namespace vq::clientcrypto {

PfxFacts InspectPfx(ByteSpan pfx, const SecretString& password) {
  PfxFacts facts;
  const unsigned char* p = pfx.data();
  Pkcs12Ptr p12(d2i_PKCS12(nullptr, &p, static_cast<long>(pfx.size())));
  if (!p12) {
    ERR_clear_error();
    return facts;
  }
  facts.isPfx = true;
  const std::string pw(password.view());
  // A PFX without an integrity check is opened by any password; its contents then tell.
  facts.passwordOk = !PKCS12_mac_present(p12.get()) ||
                     PKCS12_verify_mac(p12.get(), pw.c_str(), static_cast<int>(pw.size())) == 1;
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  if (facts.passwordOk && PKCS12_parse(p12.get(), pw.c_str(), &key, &cert, nullptr) == 1) {
    // Parsing can succeed with either pointer null, so both are tested below; the wrappers free
    // whatever was returned.
    KeyPtr ownedKey(key);
    X509Ptr ownedCert(cert);
    if (key != nullptr) facts.keyBits = EVP_PKEY_get_bits(key);
    facts.hasCertificate = cert != nullptr;
  }
  // Failed attempts leave entries in the thread's error queue, which later OpenSSL calls would
  // otherwise report as theirs.
  ERR_clear_error();
  return facts;
}

}  // namespace vq::clientcrypto
