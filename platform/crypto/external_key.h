// MakeExternalKey: an OpenSSL key whose private half is somewhere else. Internal to
// platform/crypto.
#pragma once

#include <memory>

#include "platform/crypto/certificate.h"
#include "platform/crypto/openssl_handles.h"

namespace vq::crypto {

// What the key's private operation calls; it must outlive every use of the key.
struct ExternalKeyBinding {
  std::shared_ptr<const ExternalSigner> signer;
};

// An RSA key with the certificate's public key whose private operation (PKCS#1 v1.5 padding
// only) hands the DigestInfo to `binding.signer` instead of computing it. OpenSSL signs with
// such a key through its legacy RSA path, so PKCS7 signing needs no provider of our own.
// Null when the certificate's key is not RSA.
UniqueEvpPkey MakeExternalKey(const X509* cert, ExternalKeyBinding& binding);

}  // namespace vq::crypto
