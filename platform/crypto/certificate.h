// Certificate contexts, in-memory certificate stores, and the key that a certificate reaches.
//
// A Certificate stands in for the platform's certificate context: decoded X.509, its encoded
// bytes, and properties. Its private key is reached through the certificate, in one of three ways:
//   - an in-memory private key attached by a PFX import (to the certificate it belongs to only);
//   - a key-provider link (KeyProvInfo) naming a token provider, its container and key spec,
//     resolved by platform/provider when a message is signed;
//   - an external signer object (the NSS personal store attaches one).
// Copies share one context, as duplicated platform contexts do; properties set on one are seen by
// all copies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/common/bytes.h"

namespace vq::crypto {

// The key-provider property (CERT_KEY_PROV_INFO_PROP_ID): where the certificate's private key is.
struct KeyProvInfo {
  std::optional<std::u16string> containerName;  // none: the provider's default container
  std::u16string providerName;
  std::uint32_t providerType = 1;  // PROV_RSA_FULL
  std::uint32_t flags = 0;
  std::uint32_t keySpec = 2;  // AT_SIGNATURE
};

// A private key held somewhere else (a token, an NSS database) that signs a DigestInfo with
// RSA PKCS#1 v1.5. Answers the signature bytes, or nothing on failure.
class ExternalSigner {
 public:
  virtual ~ExternalSigner() = default;
  virtual std::optional<Bytes> SignDigestInfo(ByteSpan digestInfo) const = 0;
};

struct CalendarDate {
  int year = 0;
  int month = 0;  // 1-12
  int day = 0;    // 1-31
};

enum class NameOf { Subject, Issuer };

class Certificate {
 public:
  // CertCreateCertificateContext: decodes one DER certificate; nothing when it cannot.
  static std::optional<Certificate> FromDer(ByteSpan der);

  ByteSpan Encoded() const;

  // CertGetNameStringA with CERT_NAME_SIMPLE_DISPLAY_TYPE (NameOf::Issuer = CERT_NAME_ISSUER_FLAG):
  // the first common name, else organizational unit, else organization, else e-mail address
  // attribute; else the first rfc822 name of the alternative-name extension; else the first
  // attribute. Returned as local code-page text cut to at most `room` - 1 bytes (never inside a
  // character). Empty when the certificate has no such name.
  std::string SimpleDisplayName(NameOf which, std::size_t room = 128) const;

  // The issuer written in the platform's simple-name form (values only, RDNs joined by ", ",
  // multi-valued RDNs by " + ", in encoded order), as UTF-16; for CERT_FIND_ISSUER_STR_W.
  std::u16string IssuerSimpleNameString() const;

  // NotBefore / NotAfter as UTC calendar dates.
  CalendarDate ValidFrom() const;
  CalendarDate ValidTo() const;

  void SetKeyProvInfo(KeyProvInfo info);
  std::optional<KeyProvInfo> GetKeyProvInfo() const;
  void SetExternalSigner(std::shared_ptr<const ExternalSigner> signer);
  // True when an in-memory key, an external signer or a key-provider link is attached.
  bool HasKeyLink() const;

  struct Impl;  // OpenSSL objects; visible to platform/crypto only
  const Impl& impl() const { return *impl_; }
  Impl& impl() { return *impl_; }

 private:
  explicit Certificate(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
  friend class CertStore;
  friend struct CertificateAccess;
};

// An in-memory certificate store (CERT_STORE_PROV_MEMORY): certificates in insertion order.
class CertStore {
 public:
  // CertAddCertificateContextToStore with CERT_STORE_ADD_USE_EXISTING: a certificate whose
  // encoding is already in the store is not added again.
  void Add(const Certificate& cert);
  // CertEnumCertificatesInStore with no previous certificate.
  std::optional<Certificate> First() const;
  const std::vector<Certificate>& All() const { return certs_; }
  std::size_t size() const { return certs_.size(); }

 private:
  std::vector<Certificate> certs_;
};

}  // namespace vq::crypto
