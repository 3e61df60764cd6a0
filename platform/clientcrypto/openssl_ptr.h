// OpenSSL objects owned by type, for the client-side checks of this folder.
#pragma once

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <memory>
#include <string>

#include "platform/crypto/openssl_handles.h"

namespace vq::clientcrypto {

template <auto Free>
using Deleter = crypto::OpensslDeleter<Free>;

using KeyPtr = crypto::UniqueEvpPkey;
using X509Ptr = crypto::UniqueX509;
using Pkcs7Ptr = crypto::UniquePkcs7;
using Pkcs12Ptr = crypto::UniquePkcs12;
using BioPtr = crypto::UniqueBio;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;

// The text a memory BIO holds.
inline std::string BioText(BIO* bio) {
  char* data = nullptr;
  long n = BIO_get_mem_data(bio, &data);
  return n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

}  // namespace vq::clientcrypto
