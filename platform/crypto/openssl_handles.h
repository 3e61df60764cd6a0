// OpenSSL objects owned by type, and the error-queue mark that keeps our failures to ourselves.
// Shared by the platform pieces that use OpenSSL (crypto, clientcrypto).
#pragma once

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace vq::crypto {

template <auto Free>
struct OpensslDeleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};

using UniqueX509 = std::unique_ptr<X509, OpensslDeleter<X509_free>>;
using UniqueEvpPkey = std::unique_ptr<EVP_PKEY, OpensslDeleter<EVP_PKEY_free>>;
using UniqueEvpPkeyCtx = std::unique_ptr<EVP_PKEY_CTX, OpensslDeleter<EVP_PKEY_CTX_free>>;
using UniqueEvpMd = std::unique_ptr<EVP_MD, OpensslDeleter<EVP_MD_free>>;
using UniquePkcs7 = std::unique_ptr<PKCS7, OpensslDeleter<PKCS7_free>>;
using UniquePkcs12 = std::unique_ptr<PKCS12, OpensslDeleter<PKCS12_free>>;
using UniquePkcs8 = std::unique_ptr<PKCS8_PRIV_KEY_INFO, OpensslDeleter<PKCS8_PRIV_KEY_INFO_free>>;
using UniqueBio = std::unique_ptr<BIO, OpensslDeleter<BIO_free>>;
using UniqueBignum = std::unique_ptr<BIGNUM, OpensslDeleter<BN_free>>;
using UniqueGeneralNames = std::unique_ptr<GENERAL_NAMES, OpensslDeleter<GENERAL_NAMES_free>>;

inline void FreeOpensslBytes(unsigned char* p) {
  OPENSSL_free(p);
}
using UniqueOpensslBytes = std::unique_ptr<unsigned char, OpensslDeleter<FreeOpensslBytes>>;

inline void FreeSafebags(STACK_OF(PKCS12_SAFEBAG) * bags) {
  sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
}
inline void FreePkcs7Stack(STACK_OF(PKCS7) * p7s) {
  sk_PKCS7_pop_free(p7s, PKCS7_free);
}
using UniqueSafebags = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), OpensslDeleter<FreeSafebags>>;
using UniquePkcs7Stack = std::unique_ptr<STACK_OF(PKCS7), OpensslDeleter<FreePkcs7Stack>>;

// The module lives inside other programs (the bridge, scripting hosts) that may use OpenSSL
// themselves: whatever our calls leave in the thread's error queue is dropped on the way out, so
// the host never finds our expected failures (a wrong password, a foreign blob) among its own.
class ErrorMark {
 public:
  ErrorMark() { ERR_set_mark(); }
  ~ErrorMark() { ERR_pop_to_mark(); }
  ErrorMark(const ErrorMark&) = delete;
  ErrorMark& operator=(const ErrorMark&) = delete;
};

}  // namespace vq::crypto
