#include "platform/provider/context.h"

#include <algorithm>

#include "platform/provider/ck_rv_status.h"
#include "platform/provider/container_objects.h"
#include "platform/provider/context_state.h"
#include "platform/provider/key_blobs.h"
#include "platform/provider/provider_table.h"
#include "platform/provider/rsa_openssl.h"
#include "platform/provider/token_login.h"

namespace vq::provider {

using detail::ContextState;
using detail::KeyState;

namespace detail {

Status WriteOut(ByteSpan value, std::uint8_t* data, std::size_t& length) {
  if (data == nullptr) {
    length = value.size();
    return Status::Ok;
  }
  if (length < value.size()) {
    length = value.size();
    return Status::MoreData;
  }
  std::copy(value.begin(), value.end(), data);
  length = value.size();
  return Status::Ok;
}

}  // namespace detail

namespace {

Status Set(Status* out, Status s) {
  if (out != nullptr) *out = s;
  return s;
}

std::nullopt_t Fail(Status* out, Status s) {
  Set(out, s);
  return std::nullopt;
}

bool Contains(const std::vector<detail::ContainerInfo>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.name == name; });
}

Bytes Terminated(std::string_view text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// The key-pair objects of one CKA_ID; private keys are seen only while logged in.
std::vector<CK_OBJECT_HANDLE> KeyPairObjects(p11::SessionRef s, ByteSpan id, CK_RV* rv) {
  std::vector<CK_OBJECT_HANDLE> all;
  for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
    auto found = detail::FindById(s, c, id, rv);
    if (*rv != CKR_OK) return {};
    all.insert(all.end(), found.begin(), found.end());
  }
  return all;
}

void KeyTemplates(p11::Template& pub, p11::Template& priv, std::string_view container,
                  std::uint32_t keySpec, ByteSpan id) {
  const bool exchange = keySpec == AT_KEYEXCHANGE;
  pub.Ulong(CKA_CLASS, CKO_PUBLIC_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, false)
      .Text(CKA_LABEL, container)
      .Value(CKA_ID, id)
      .Bool(CKA_VERIFY, true)
      .Bool(CKA_ENCRYPT, exchange)
      .Bool(CKA_WRAP, false);
  priv.Ulong(CKA_CLASS, CKO_PRIVATE_KEY)
      .Ulong(CKA_KEY_TYPE, CKK_RSA)
      .Bool(CKA_TOKEN, true)
      .Bool(CKA_PRIVATE, true)
      .Bool(CKA_SENSITIVE, true)
      .Bool(CKA_EXTRACTABLE, false)
      .Text(CKA_LABEL, container)
      .Value(CKA_ID, id)
      .Bool(CKA_SIGN, true)
      .Bool(CKA_DECRYPT, exchange)
      .Bool(CKA_UNWRAP, false);
}

}  // namespace

Context::Context(std::shared_ptr<ContextState> state) : state_(std::move(state)) {}
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

namespace {

// The default container is the first one at the moment the context first needs it.
Status ResolveContainer(ContextState& state) {
  if (state.containerKnown) return Status::Ok;
  CK_RV rv = CKR_OK;
  std::optional<std::vector<detail::ContainerInfo>> list = detail::ListContainers(state.s(), &rv);
  if (!list) return StatusFromCkRv(rv);
  if (!list->empty()) state.container = list->front().name;
  state.containerKnown = true;
  return Status::Ok;
}

}  // namespace

const std::optional<std::string>& Context::containerName() const {
  std::lock_guard lock(state_->token().mutex);
  ResolveContainer(*state_);
  return state_->container;
}

std::optional<Context> Context::acquire(std::string_view providerName,
                                        std::optional<std::string_view> container,
                                        std::uint32_t flags, Status* status) {
  constexpr std::uint32_t kKnown = CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_SILENT;
  const bool create = flags & CRYPT_NEWKEYSET;
  const bool remove = flags & CRYPT_DELETEKEYSET;
  if ((flags & ~kKnown) != 0 || (create && remove)) return Fail(status, Status::BadFlags);
  if (container && container->empty()) container.reset();
  if (container && container->size() > kMaxContainerNameBytes)
    return Fail(status, Status::BadKeySet);
  std::optional<ProviderEntry> entry = FindProvider(providerName);
  if (!entry) return Fail(status, Status::NoProvider);

  auto state = std::make_shared<ContextState>();
  state->silent = flags & CRYPT_SILENT;
  if (Status s = detail::OpenToken(*entry, state->lease); s != Status::Ok) return Fail(status, s);
  detail::Token& token = state->token();
  std::lock_guard lock(token.mutex);

  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  CK_RV rv = token.functions->C_OpenSession(token.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION,
                                            nullptr, nullptr, &handle);
  if (rv == CKR_TOKEN_WRITE_PROTECTED)
    rv = token.functions->C_OpenSession(token.slot, CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));
  state->session.reset({token.functions, handle});

  // A named container is only looked up; the whole list, in order, is read only where the
  // default container or a new container's place depends on it.
  if (container && !create) {
    std::optional<bool> exists = detail::ContainerExists(state->s(), *container, &rv);
    if (!exists) return Fail(status, StatusFromCkRv(rv));
    if (!*exists) return Fail(status, Status::BadKeySet);
    if (remove) {
      if (Status s = detail::EnsureLoggedIn(token, state->silent); s != Status::Ok)
        return Fail(status, s);
      Set(status, StatusFromCkRv(detail::DestroyContainer(state->s(), *container)));
      return std::nullopt;
    }
    state->container = std::string(*container);
    Set(status, Status::Ok);
    return Context(std::move(state));
  }
  if (!create && !remove) {
    state->containerKnown = false;
    Set(status, Status::Ok);
    return Context(std::move(state));
  }
  std::optional<std::vector<detail::ContainerInfo>> list = detail::ListContainers(state->s(), &rv);
  if (!list) return Fail(status, StatusFromCkRv(rv));
  if (remove) {
    if (list->empty()) return Fail(status, Status::BadKeySet);
    if (Status s = detail::EnsureLoggedIn(token, state->silent); s != Status::Ok)
      return Fail(status, s);
    Set(status, StatusFromCkRv(detail::DestroyContainer(state->s(), list->front().name)));
    return std::nullopt;
  }
  // CRYPT_NEWKEYSET
  std::string name(container.value_or(detail::kDefaultContainerName));
  if (Contains(*list, name)) return Fail(status, Status::KeySetExists);
  if (Status s = detail::EnsureLoggedIn(token, state->silent); s != Status::Ok)
    return Fail(status, s);
  rv = detail::CreateContainerMarker(state->s(), name,
                                     detail::NewContainerOrder(*list, !container.has_value()));
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));
  state->container = std::move(name);
  Set(status, Status::Ok);
  return Context(std::move(state));
}

Status Context::getProvParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                             std::uint32_t flags) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (param == PP_ENUMCONTAINERS) {
    if (flags != CRYPT_FIRST && flags != CRYPT_NEXT) return Status::BadFlags;
    if (data == nullptr) {
      // As the platform's providers do: the size of the longest name there can be.
      length = kMaxContainerNameBytes + 1;
      return Status::Ok;
    }
    if (flags == CRYPT_FIRST || state_->enumeration.empty()) {
      CK_RV rv = CKR_OK;
      auto list = detail::ListContainers(state_->s(), &rv);
      if (!list) return StatusFromCkRv(rv);
      state_->enumeration.clear();
      for (auto& c : *list) state_->enumeration.push_back(std::move(c.name));
      state_->enumerationNext = 0;
    }
    if (state_->enumerationNext >= state_->enumeration.size()) return Status::NoMoreItems;
    Status s =
        detail::WriteOut(Terminated(state_->enumeration[state_->enumerationNext]), data, length);
    if (s == Status::Ok) ++state_->enumerationNext;
    return s;
  }
  if (param == PP_TOKEN_SERIAL) {
    if (flags != 0) return Status::BadFlags;
    CK_TOKEN_INFO info{};
    CK_RV rv = token.functions->C_GetTokenInfo(token.slot, &info);
    if (rv != CKR_OK) return StatusFromCkRv(rv);
    return detail::WriteOut(
        Terminated(p11::TrimPadded(info.serialNumber, sizeof info.serialNumber)), data, length);
  }
  return Status::BadType;
}

Status Context::setProvParam(std::uint32_t param, const SecretString& text, std::uint32_t flags) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (param != PP_SIGNATURE_PIN && param != PP_TOKEN_NEWPIN) return Status::BadType;
  if (flags != 0) return Status::BadFlags;
  if (param == PP_SIGNATURE_PIN) return detail::PresentPin(token, text);

  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok) return s;
  // C_SetPIN wants the PIN in force as well; only a login of ours is known to us.
  if (token.pin.empty()) return Status::PinNeeded;
  CK_RV rv = token.functions->C_SetPIN(
      state_->s().handle, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(token.pin.c_str())),
      static_cast<CK_ULONG>(token.pin.size()),
      reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(text.c_str())),
      static_cast<CK_ULONG>(text.size()));
  if (rv == CKR_OK) token.pin = text.Clone();
  return StatusFromCkRv(rv);
}

std::optional<Key> Context::getUserKey(std::uint32_t keySpec, Status* status) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return Fail(status, Status::NoKey);
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return Fail(status, s);
  if (!state_->container) return Fail(status, Status::NoKey);
  Bytes id = detail::KeyPairId(*state_->container, keySpec);
  CK_RV rv = CKR_OK;
  auto found = detail::FindById(state_->s(), CKO_PUBLIC_KEY, id, &rv);
  if (rv == CKR_OK && found.empty())
    found = detail::FindById(state_->s(), CKO_PRIVATE_KEY, id, &rv);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));
  if (found.empty()) return Fail(status, Status::NoKey);
  auto key = std::make_shared<KeyState>();
  key->context = state_;
  key->keySpec = keySpec;
  key->id = std::move(id);
  Set(status, Status::Ok);
  return Key(std::move(key));
}

std::optional<Key> Context::genKey(std::uint32_t algId, std::uint32_t flags, Status* status) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return Fail(status, s);
  if (!state_->container) return Fail(status, Status::BadKeySet);
  if (algId != AT_KEYEXCHANGE && algId != AT_SIGNATURE) return Fail(status, Status::BadAlgorithm);
  if ((flags & 0xFFFF) != 0) return Fail(status, Status::BadFlags);
  CK_ULONG bits = flags >> kKeyLengthShift;
  if (bits == 0) bits = 1024;
  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok)
    return Fail(status, s);

  const Bytes id = detail::KeyPairId(*state_->container, algId);
  CK_RV rv = CKR_OK;
  const std::vector<CK_OBJECT_HANDLE> old = KeyPairObjects(state_->s(), id, &rv);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));

  p11::Template pub, priv;
  KeyTemplates(pub, priv, *state_->container, algId, id);
  const std::uint8_t exponent[] = {0x01, 0x00, 0x01};
  pub.Ulong(CKA_MODULUS_BITS, bits).Value(CKA_PUBLIC_EXPONENT, exponent);
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pubHandle = CK_INVALID_HANDLE, privHandle = CK_INVALID_HANDLE;
  rv = token.functions->C_GenerateKeyPair(state_->s().handle, &mechanism, pub.data(), pub.size(),
                                          priv.data(), priv.size(), &pubHandle, &privHandle);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));
  // The old pair goes only once the new one exists; its certificate belonged to the old key.
  p11::DestroyObjects(state_->s(), old);
  auto key = std::make_shared<KeyState>();
  key->context = state_;
  key->keySpec = algId;
  key->id = id;
  Set(status, Status::Ok);
  return Key(std::move(key));
}

std::optional<Key> Context::importKey(ByteSpan blob, std::uint32_t flags, Status* status) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return Fail(status, s);
  if (!state_->container) return Fail(status, Status::BadKeySet);
  if (flags != 0) return Fail(status, Status::BadFlags);
  std::optional<RsaPrivateKeyParts> parts = ParsePrivateKeyBlob(blob);
  if (!parts || !detail::CompleteRsaPrivateKey(*parts)) return Fail(status, Status::BadData);
  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok)
    return Fail(status, s);

  const Bytes id = detail::KeyPairId(*state_->container, parts->keySpec);
  CK_RV rv = CKR_OK;
  const std::vector<CK_OBJECT_HANDLE> old = KeyPairObjects(state_->s(), id, &rv);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));

  p11::Template pub, priv;
  KeyTemplates(pub, priv, *state_->container, parts->keySpec, id);
  pub.Value(CKA_MODULUS, parts->modulus).Value(CKA_PUBLIC_EXPONENT, parts->publicExponent);
  priv.Value(CKA_MODULUS, parts->modulus)
      .Value(CKA_PUBLIC_EXPONENT, parts->publicExponent)
      .Value(CKA_PRIVATE_EXPONENT, parts->privateExponent)
      .Value(CKA_PRIME_1, parts->prime1)
      .Value(CKA_PRIME_2, parts->prime2)
      .Value(CKA_EXPONENT_1, parts->exponent1)
      .Value(CKA_EXPONENT_2, parts->exponent2)
      .Value(CKA_COEFFICIENT, parts->coefficient);
  CK_OBJECT_HANDLE privHandle = CK_INVALID_HANDLE, pubHandle = CK_INVALID_HANDLE;
  rv = token.functions->C_CreateObject(state_->s().handle, priv.data(), priv.size(), &privHandle);
  if (rv != CKR_OK) return Fail(status, StatusFromCkRv(rv));
  rv = token.functions->C_CreateObject(state_->s().handle, pub.data(), pub.size(), &pubHandle);
  if (rv != CKR_OK) {
    token.functions->C_DestroyObject(state_->s().handle, privHandle);
    return Fail(status, StatusFromCkRv(rv));
  }
  p11::DestroyObjects(state_->s(), old);
  auto key = std::make_shared<KeyState>();
  key->context = state_;
  key->keySpec = parts->keySpec;
  key->id = id;
  Set(status, Status::Ok);
  return Key(std::move(key));
}

}  // namespace vq::provider
