// What a Certificate holds on Windows: the system's certificate context and the ways to its key.
// Internal to platform/crypto. Our headers come before the system's, whose macros carry the
// names of the constants that our headers declare.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "platform/crypto/certificate.h"
#include "platform/crypto/personal_store.h"

// The system's headers after ours (see above).
#include <windows.h>
#include <wincrypt.h>

namespace vq::crypto {

// A key container that holds one imported PFX key for as long as certificates refer to it; the
// container is deleted when the last of them goes, so the key never outlives the import.
class TemporaryKeyContainer {
 public:
  TemporaryKeyContainer(HCRYPTPROV provider, std::wstring name)
      : provider_(provider), name_(std::move(name)) {}
  ~TemporaryKeyContainer();
  TemporaryKeyContainer(const TemporaryKeyContainer&) = delete;
  TemporaryKeyContainer& operator=(const TemporaryKeyContainer&) = delete;
  HCRYPTPROV provider() const { return provider_; }
  const std::wstring& name() const { return name_; }

 private:
  HCRYPTPROV provider_;
  std::wstring name_;
};

struct Certificate::Impl {
  Impl() = default;
  ~Impl() {
    if (context != nullptr) CertFreeCertificateContext(context);
  }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // Declared before `context`, so the context (whose key property names the container) goes
  // first.
  std::shared_ptr<TemporaryKeyContainer> pfxKey;
  PCCERT_CONTEXT context = nullptr;
  Bytes der;  // exactly the certificate's encoding
  mutable std::mutex lock;
  std::shared_ptr<const ExternalSigner> externalSigner;
  std::optional<KeyProvInfo> keyProvInfo;
};

struct CertificateAccess {
  static Certificate Make(std::shared_ptr<Certificate::Impl> impl) {
    return Certificate(std::move(impl));
  }
};

// A new Impl around `context` (owned from now on); null when it is null.
std::shared_ptr<Certificate::Impl> AdoptContext(PCCERT_CONTEXT context);

}  // namespace vq::crypto
