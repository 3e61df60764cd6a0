// provider::Context on Windows: the token's own cryptographic service provider through
// CryptAcquireContextA and the calls that go with it. The provider asks for its PIN itself (its
// own dialog) unless the context is silent.
#include "platform/provider/context.h"

#include <windows.h>
#include <wincrypt.h>

#include "platform/provider/crypt_error_windows.h"
#include "platform/provider/key_state_windows.h"

namespace vq::provider {
namespace {

// Why the CryptoAPI call just made failed; never Ok, even when the provider left no error.
Status LastFailure() {
  // Call this straight after the failing call, because another API call in between may overwrite
  // the thread's last error.
  const Status st = detail::StatusOfLastError();
  return st == Status::Ok ? Status::Failed : st;
}

// CryptAcquireContextA on `name` (none: the default container).
Result<HCRYPTPROV, Status> Acquire(std::string_view providerName,
                                   const std::optional<std::string>& name, std::uint32_t flags) {
  // A string_view need not end in a zero byte, so the name is copied into a string that does
  // before it goes to the C interface.
  const std::string provider(providerName);
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextA(&handle, name ? name->c_str() : nullptr, provider.c_str(),
                            PROV_RSA_FULL, flags))
    return LastFailure();
  return handle;
}

// An empty name counts as no name, so both reach Acquire as a null container pointer.
std::optional<std::string> ContainerArgument(std::optional<std::string_view> container) {
  if (container && !container->empty()) return std::string(*container);
  return std::nullopt;
}

// The key spec a PRIVATEKEYBLOB's aiKeyAlg names; 0 for none.
std::uint32_t BlobKeySpec(ByteSpan blob) {
  // A blob shorter than its header is turned away before bytes 4 to 7 are read.
  if (blob.size() < kBlobHeaderSize) return 0;
  // The algorithm is stored low byte first: 00 24 00 00 gives 0x2400, CALG_RSA_SIGN. The top byte
  // is widened to unsigned first, since shifting a byte of 0x80 or more by 24 as an int would
  // reach the sign bit.
  const std::uint32_t alg = blob[4] | (blob[5] << 8) | (blob[6] << 16) |
                            (static_cast<std::uint32_t>(blob[7]) << 24);
  if (alg == CALG_RSA_SIGN) return AT_SIGNATURE;
  if (alg == CALG_RSA_KEYX) return AT_KEYEXCHANGE;
  return 0;
}

}  // namespace

Context::Context(std::shared_ptr<detail::ContextState> state) : state_(std::move(state)) {}
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

Result<Context, Status> Context::open(std::string_view providerName,
                                      std::optional<std::string_view> container,
                                      std::uint32_t flags) {
  // With this flag CryptoAPI deletes the container and leaves the handle undefined, so no Context
  // could be built on it; deleteKeySet takes that flag instead.
  if (flags & CRYPT_DELETEKEYSET) return Status::BadFlags;
  std::optional<std::string> name = ContainerArgument(container);
  auto acquired = Acquire(providerName, name, flags);
  if (!acquired) return acquired.status();
  const HCRYPTPROV handle = *acquired;
  auto state = std::make_shared<detail::ContextState>(handle);
  if (!name) {
    // The provider's default container, when it has one.
    char buffer[kMaxContainerNameBytes + 1] = {};
    // Goes in as the buffer's capacity. A failed query or an empty answer does not fail the open;
    // the context then simply has no container name.
    DWORD size = sizeof buffer;
    if (CryptGetProvParam(handle, PP_CONTAINER, reinterpret_cast<BYTE*>(buffer), &size, 0) &&
        buffer[0] != '\0')
      name = std::string(buffer);
  }
  state->container = std::move(name);
  return Context(std::move(state));
}

Status Context::deleteKeySet(std::string_view providerName,
                             std::optional<std::string_view> container, std::uint32_t flags) {
  // Deletion must be asked for explicitly. Without the flag the call below would open the
  // container and yield a live handle that this method does not keep.
  if ((flags & CRYPT_DELETEKEYSET) == 0) return Status::BadFlags;
  // The container goes with the call; no context comes back.
  auto handle = Acquire(providerName, ContainerArgument(container), flags);
  return handle ? Status::Ok : handle.status();
}

Status Context::getProvParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                             std::uint32_t flags) {
  // CryptoAPI counts in 32 bits. A plain cast would turn a length of 0x100000005 into 5, so larger
  // values are capped at 0xFFFFFFFF.
  DWORD size = static_cast<DWORD>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
  if (!CryptGetProvParam(state_->provider, param, data, &size, flags)) {
    Status st = detail::StatusOfLastError();
    // A buffer that is too small reports the size needed through length; after other failures the
    // caller's length stays as it was.
    if (st == Status::MoreData) length = size;
    return st;
  }
  length = size;
  return Status::Ok;
}

// The call carries no length, so the text is passed as a zero-terminated string and suits only
// parameters that take one.
Status Context::setProvParam(std::uint32_t param, const SecretString& text, std::uint32_t flags) {
  if (!CryptSetProvParam(state_->provider, param,
                         reinterpret_cast<const BYTE*>(text.c_str()), flags))
    return detail::StatusOfLastError();
  return Status::Ok;
}

Result<Key, Status> Context::userKey(std::uint32_t keySpec) {
  HCRYPTKEY key = 0;
  if (!CryptGetUserKey(state_->provider, keySpec, &key)) return LastFailure();
  // The key shares state_, so the context's state outlives the Context object for as long as the
  // key needs it.
  return Key(std::make_shared<detail::KeyState>(state_, key, keySpec));
}

Result<Key, Status> Context::generateKey(std::uint32_t algId, std::uint32_t flags) {
  HCRYPTKEY key = 0;
  if (!CryptGenKey(state_->provider, algId, flags, &key)) return LastFailure();
  return Key(std::make_shared<detail::KeyState>(state_, key, algId));
}

Result<Key, Status> Context::importPrivateKey(ByteSpan blob, std::uint32_t flags) {
  // CryptImportKey returns just a handle, so the key spec is worked out from the blob itself.
  // Blobs of other algorithms end here as BadData, without reaching the provider.
  const std::uint32_t spec = BlobKeySpec(blob);
  if (spec == 0) return Status::BadData;
  HCRYPTKEY key = 0;
  if (!CryptImportKey(state_->provider, blob.data(), static_cast<DWORD>(blob.size()), 0, flags,
                      &key))
    return LastFailure();
  return Key(std::make_shared<detail::KeyState>(state_, key, spec));
}

std::optional<std::string> Context::containerName() const {
  return state_->container;
}

}  // namespace vq::provider
