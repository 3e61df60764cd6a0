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

void Report(Status* out, Status st) {
  if (out != nullptr) *out = st;
}

// The key spec a PRIVATEKEYBLOB's aiKeyAlg names; 0 for none.
std::uint32_t BlobKeySpec(ByteSpan blob) {
  if (blob.size() < kBlobHeaderSize) return 0;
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

std::optional<Context> Context::acquire(std::string_view providerName,
                                        std::optional<std::string_view> container,
                                        std::uint32_t flags, Status* status) {
  const std::string provider(providerName);
  std::optional<std::string> name;
  if (container && !container->empty()) name = std::string(*container);
  HCRYPTPROV handle = 0;
  if (!CryptAcquireContextA(&handle, name ? name->c_str() : nullptr, provider.c_str(),
                            PROV_RSA_FULL, flags)) {
    Report(status, detail::StatusOfLastError());
    return std::nullopt;
  }
  Report(status, Status::Ok);
  if (flags & CRYPT_DELETEKEYSET) return std::nullopt;  // the container went; no context
  auto state = std::make_shared<detail::ContextState>(handle);
  if (!name) {
    // The provider's default container, when it has one.
    char buffer[kMaxContainerNameBytes + 1] = {};
    DWORD size = sizeof buffer;
    if (CryptGetProvParam(handle, PP_CONTAINER, reinterpret_cast<BYTE*>(buffer), &size, 0) &&
        buffer[0] != '\0')
      name = std::string(buffer);
  }
  state->container = std::move(name);
  return Context(std::move(state));
}

Status Context::getProvParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                             std::uint32_t flags) {
  DWORD size = static_cast<DWORD>(length > 0xFFFFFFFFu ? 0xFFFFFFFFu : length);
  if (!CryptGetProvParam(state_->provider, param, data, &size, flags)) {
    Status st = detail::StatusOfLastError();
    if (st == Status::MoreData) length = size;
    return st;
  }
  length = size;
  return Status::Ok;
}

Status Context::setProvParam(std::uint32_t param, const SecretString& text, std::uint32_t flags) {
  if (!CryptSetProvParam(state_->provider, param,
                         reinterpret_cast<const BYTE*>(text.c_str()), flags))
    return detail::StatusOfLastError();
  return Status::Ok;
}

std::optional<Key> Context::getUserKey(std::uint32_t keySpec, Status* status) {
  HCRYPTKEY key = 0;
  if (!CryptGetUserKey(state_->provider, keySpec, &key)) {
    Report(status, detail::StatusOfLastError());
    return std::nullopt;
  }
  Report(status, Status::Ok);
  return Key(std::make_shared<detail::KeyState>(state_, key, keySpec));
}

std::optional<Key> Context::genKey(std::uint32_t algId, std::uint32_t flags, Status* status) {
  HCRYPTKEY key = 0;
  if (!CryptGenKey(state_->provider, algId, flags, &key)) {
    Report(status, detail::StatusOfLastError());
    return std::nullopt;
  }
  Report(status, Status::Ok);
  return Key(std::make_shared<detail::KeyState>(state_, key, algId));
}

std::optional<Key> Context::importKey(ByteSpan blob, std::uint32_t flags, Status* status) {
  const std::uint32_t spec = BlobKeySpec(blob);
  if (spec == 0) {
    Report(status, Status::BadData);
    return std::nullopt;
  }
  HCRYPTKEY key = 0;
  if (!CryptImportKey(state_->provider, blob.data(), static_cast<DWORD>(blob.size()), 0, flags,
                      &key)) {
    Report(status, detail::StatusOfLastError());
    return std::nullopt;
  }
  Report(status, Status::Ok);
  return Key(std::make_shared<detail::KeyState>(state_, key, spec));
}

std::optional<std::string> Context::containerName() const {
  return state_->container;
}

}  // namespace vq::provider
