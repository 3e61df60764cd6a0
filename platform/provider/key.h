// provider::Key: the handle of one key pair in a context's container (CryptGetUserKey ...
// CryptDestroyKey). A Key keeps its context's session alive, so releasing the two in either
// order is safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/provider/status.h"

namespace vq::provider {

namespace detail {
struct KeyState;
}

class Key {
 public:
  Key(Key&&) noexcept;
  Key& operator=(Key&&) noexcept;
  ~Key();

  std::uint32_t keySpec() const;

  // KP_CERTIFICATE: the DER certificate of the key pair; NotFound when it has none.
  Result<Bytes, Status> certificate() const;
  // KP_TOKEN_SEAL: the seal record of the container (signature key pair only); NotFound when none.
  Result<Bytes, Status> seal() const;
  // CryptExportKey(PUBLICKEYBLOB, no exchange key, flags 0): the public key blob (key_blobs.h).
  Result<Bytes, Status> publicKeyBlob() const;

  // CryptGetKeyParam over certificate() and seal(): a null `data` asks for the size; otherwise as
  // Context::getProvParam. Nothing stored gives NotFound.
  Status getParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                  std::uint32_t flags) const;

  // CryptSetKeyParam: KP_CERTIFICATE stores the certificate, its length taken from its DER
  // encoding (bytes after it are ignored; bytes that are no certificate give BadData), flags 0.
  // KP_TOKEN_SEAL stores a seal record in place of any earlier one, on the signature key pair;
  // the flags value is the record's byte count. Either replaces the old object only once the new
  // one is stored.
  Status setParam(std::uint32_t param, ByteSpan data, std::uint32_t flags);

  // CryptExportKey over publicKeyBlob(): as getParam for sizes.
  Status exportKey(std::uint8_t blobType, std::uint8_t* data, std::size_t& length) const;

  // Signs a DigestInfo with RSA PKCS#1 v1.5 (CKM_RSA_PKCS); the signature is big-endian, as
  // PKCS#7 carries it.
  Result<Bytes, Status> sign(ByteSpan digestInfo) const;
  Status signDigestInfo(ByteSpan digestInfo, Bytes& signature) const;

  // True when the certificate's public key is this key pair's public key.
  bool matchesCertificate(ByteSpan certificateDer) const;

 private:
  explicit Key(std::shared_ptr<detail::KeyState> state);
  std::shared_ptr<detail::KeyState> state_;
  friend class Context;
  friend struct KeyAccess;
};

}  // namespace vq::provider
