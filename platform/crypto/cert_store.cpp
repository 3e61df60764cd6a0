// The in-memory certificate store: a list of certificates, each encoding once. Linux and Windows
// share it, each over its own certificate objects.
#include <algorithm>

#include "platform/crypto/certificate.h"

namespace vq::crypto {

void CertStore::Add(const Certificate& cert) {
  ByteSpan der = cert.Encoded();
  bool present = std::any_of(certs_.begin(), certs_.end(), [&](const Certificate& c) {
    return std::ranges::equal(c.Encoded(), der);
  });
  if (!present) certs_.push_back(cert);
}

std::optional<Certificate> CertStore::First() const {
  if (certs_.empty()) return std::nullopt;
  return certs_.front();
}

}  // namespace vq::crypto
