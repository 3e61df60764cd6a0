// What a Certificate holds: the decoded certificate, its encoding, and the ways to its key.
// Internal to platform/crypto (the personal store builds certificates through CertificateAccess).
#pragma once

#include <mutex>
#include <optional>

#include "platform/crypto/certificate.h"
#include "platform/crypto/openssl_handles.h"

namespace vq::crypto {

struct Certificate::Impl {
  UniqueX509 x509;  // decoded in LibraryContext()
  Bytes der;        // exactly the certificate's encoding

  // The key links are shared by every copy of the certificate and may be set while another copy
  // signs, hence the lock. The private key lives here in memory only; it is freed (and OpenSSL
  // clears its numbers) when the last copy of the certificate goes.
  mutable std::mutex lock;
  std::shared_ptr<EVP_PKEY> privateKey;
  std::shared_ptr<const ExternalSigner> externalSigner;
  std::optional<KeyProvInfo> keyProvInfo;
};

struct CertificateAccess {
  static Certificate Make(std::shared_ptr<Certificate::Impl> impl) {
    return Certificate(std::move(impl));
  }
  // Attaches an in-memory private key (PFX import). The caller has checked that it belongs to
  // the certificate.
  static void SetPrivateKey(Certificate& cert, std::shared_ptr<EVP_PKEY> key);
  static std::shared_ptr<EVP_PKEY> PrivateKey(const Certificate& cert);
  static std::shared_ptr<const ExternalSigner> Signer(const Certificate& cert);
};

}  // namespace vq::crypto
