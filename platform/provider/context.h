// provider::Context: a provider context (CryptAcquireContextA ... CryptReleaseContext) on a token
// reached through its PKCS#11 module. See provider_table.h for which names exist,
// container_objects.h for how containers lie on the token, token_connection.h for how an
// accepted PIN stays in force for later contexts of the process.
//
// A context opens its own PKCS#11 session and closes it when it dies (CryptReleaseContext).
// Without CRYPT_SILENT, an operation that needs a PIN when none is in force asks the local user
// for it (platform/dialog); with CRYPT_SILENT, or with nobody to ask, it fails. Reading
// certificates, the serial, the container list and public keys never needs a PIN; signing,
// reading or writing the seal and every change to the token do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/bytes.h"
#include "platform/common/result.h"
#include "platform/common/secret.h"
#include "platform/provider/constants.h"
#include "platform/provider/key.h"
#include "platform/provider/status.h"

namespace vq::provider {

namespace detail {
struct ContextState;
}

class Context {
 public:
  // CryptAcquireContextA(container, providerName, PROV_RSA_FULL, flags). `container` none (or
  // empty) means the default container (container_objects.h says which one that is). Flags: 0 or
  // CRYPT_SILENT, either with CRYPT_NEWKEYSET (create the container; fails when it exists). A
  // null container with flags 0 opens a context on the token also when it holds no container yet
  // (for the PIN, the serial and the container list). CRYPT_DELETEKEYSET: see deleteKeySet.
  static Result<Context, Status> open(std::string_view providerName,
                                      std::optional<std::string_view> container,
                                      std::uint32_t flags);

  // CryptAcquireContextA with CRYPT_DELETEKEYSET (and optionally CRYPT_SILENT): deletes the
  // container (none: the default one) with everything in it; no context comes back.
  static Status deleteKeySet(std::string_view providerName,
                             std::optional<std::string_view> container, std::uint32_t flags);

  Context(Context&&) noexcept;
  Context& operator=(Context&&) noexcept;
  ~Context();

  // PP_ENUMCONTAINERS: the first container's name (CRYPT_FIRST) or the next one (CRYPT_NEXT);
  // NoMoreItems at the end.
  Result<std::string, Status> enumContainers(std::uint32_t flags);

  // PP_TOKEN_SERIAL: the token's serial number as text.
  Result<std::string, Status> tokenSerial();

  // CryptGetProvParam over the two reads above, each value as zero-terminated text. A null
  // `data` asks for the size only; otherwise at most `length` bytes are written, and a buffer too
  // small gives MoreData with `length` set to what is needed.
  Status getProvParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                      std::uint32_t flags);

  // CryptSetProvParam: PP_SIGNATURE_PIN (the PIN; a wrong one is refused) and PP_TOKEN_NEWPIN
  // (replaces the PIN in force). Flags must be 0.
  Status setProvParam(std::uint32_t param, const SecretString& text, std::uint32_t flags);

  // CryptGetUserKey: the key pair of that key spec in the context's container.
  Result<Key, Status> userKey(std::uint32_t keySpec);

  // CryptGenKey: algId is the key spec; flags give the modulus length in their upper 16 bits
  // (0: 1024) and take no other flag (keys never leave the token). Replaces the key pair of that
  // spec, and with it its certificate.
  Result<Key, Status> generateKey(std::uint32_t algId, std::uint32_t flags);

  // CryptImportKey with no exchange key: a PRIVATEKEYBLOB (key_blobs.h) becomes the key pair of
  // the key spec its aiKeyAlg names, stored sensitive and not extractable (flags must be 0). A blob
  // whose private exponent is zeros is completed from its primes.
  Result<Key, Status> importPrivateKey(ByteSpan blob, std::uint32_t flags);

  // The container the context is on; none for a context on a token without containers.
  std::optional<std::string> containerName() const;

 private:
  explicit Context(std::shared_ptr<detail::ContextState> state);
  std::shared_ptr<detail::ContextState> state_;
};

}  // namespace vq::provider
