/*
 * Implements the provider context: opening or creating a container, deleting one, listing
 * containers, PIN handling, and finding, generating or importing key pairs. OpenState checks the
 * arguments and opens the token; after that the methods share one ContextState and take the
 * token's mutex before they use its session or its cached container list. A default container is
 * resolved to the first in the list only when a method first needs it. Methods that change the
 * token log in first, then call Forget before they write, so later calls list the containers
 * afresh. Keys handed out hold the same shared state as the context.
 */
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

// The usual two-call pattern: null data asks for the size, and a buffer that is too short gets
// MoreData with the size needed and no partial copy. For a 9-byte value and a length of 4, length
// becomes 9 and the buffer is untouched. On success length is the number of bytes written.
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

bool Contains(const std::vector<detail::ContainerInfo>& list, std::string_view name) {
  return std::any_of(list.begin(), list.end(), [&](const auto& c) { return c.name == name; });
}

// The added zero counts in the length reported to the caller: a name of 5 bytes needs a buffer of
// 6.
Bytes Terminated(std::string_view text) {
  Bytes out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

// The key-pair objects of one CKA_ID; private keys are seen only while logged in.
Result<std::vector<CK_OBJECT_HANDLE>, Status> KeyPairObjects(p11::SessionRef s, ByteSpan id) {
  // Certificates are included because they share the CKA_ID, and they go with the pair when it is
  // replaced.
  std::vector<CK_OBJECT_HANDLE> all;
  for (CK_OBJECT_CLASS c : {CKO_PRIVATE_KEY, CKO_PUBLIC_KEY, CKO_CERTIFICATE}) {
    auto found = detail::FindById(s, c, id);
    if (!found) return found.status();
    all.insert(all.end(), found->begin(), found->end());
  }
  return all;
}

// Fills the attributes that generated and imported pairs have in common; the callers add the key
// material or the modulus length. Both specs may sign and verify, but only an exchange pair may
// decrypt and encrypt. The usages matter later too: other software, and the listing of key-pair
// containers, read the key spec from them.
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

// The default container is the first one at the moment the context first needs it.
Status ResolveContainer(ContextState& state) {
  // Once resolved, the choice holds for the life of the context, even if another container later
  // becomes the first. That includes finding none: an empty token is not searched again. A failed
  // listing is not remembered, so the next call tries again. The caller holds the token's mutex.
  if (state.containerKnown) return Status::Ok;
  auto list = detail::CachedContainers(state.token());
  if (!list) return list.status();
  if (!list->empty()) state.container = list->front();
  state.containerKnown = true;
  return Status::Ok;
}

// Declared ahead because the methods that hand out keys come before its definition.
Key MakeKey(const std::shared_ptr<ContextState>& context, std::uint32_t keySpec, Bytes id);

}  // namespace

namespace detail {

// Returns a copy, so a caller's list stays valid after Forget. A failed listing is not stored. The
// caller holds the token's mutex.
Result<std::vector<ContainerInfo>, Status> CachedContainers(Token& token) {
  if (!token.containers) {
    auto list = ListContainers(token.keepAlive.get());
    if (!list) return list.status();
    token.containers = std::move(*list);
  }
  return *token.containers;
}

}  // namespace detail

Context::Context(std::shared_ptr<ContextState> state) : state_(std::move(state)) {}
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

// Failure to read the token and a token without containers both give no name; a caller that must
// tell them apart needs another method.
std::optional<std::string> Context::containerName() const {
  std::lock_guard lock(state_->token().mutex);
  if (ResolveContainer(*state_) != Status::Ok || !state_->container) return std::nullopt;
  return state_->container->name;
}

namespace {

// The checks and the token common to every acquisition.
Result<std::shared_ptr<ContextState>, Status> OpenState(std::string_view providerName,
                                                        std::optional<std::string_view>& container,
                                                        std::uint32_t flags) {
  constexpr std::uint32_t kKnown = CRYPT_NEWKEYSET | CRYPT_DELETEKEYSET | CRYPT_SILENT;
  // Unknown bits are refused rather than ignored, and creating and deleting in one call is a
  // contradiction. This runs before the provider is looked up, so bad flags never open a token.
  if ((flags & ~kKnown) != 0 ||
      ((flags & CRYPT_NEWKEYSET) != 0 && (flags & CRYPT_DELETEKEYSET) != 0))
    return Status::BadFlags;
  // An empty name means the default container. The parameter is a reference so that the caller
  // sees the reset as well.
  if (container && container->empty()) container.reset();
  if (container && container->size() > kMaxContainerNameBytes) return Status::BadKeySet;
  std::optional<ProviderEntry> entry = FindProvider(providerName);
  if (!entry) return Status::NoProvider;
  auto state = std::make_shared<ContextState>();
  state->silent = flags & CRYPT_SILENT;
  if (Status s = detail::OpenToken(*entry, state->lease); s != Status::Ok) return s;
  return state;
}

}  // namespace

// Without CRYPT_NEWKEYSET this needs no login. With it, the call logs in, lists again, checks that
// the name is free and writes only a marker; key pairs come later through generateKey or
// importPrivateKey.
Result<Context, Status> Context::open(std::string_view providerName,
                                      std::optional<std::string_view> container,
                                      std::uint32_t flags) {
  // Deletion yields no context and has its own entry point, deleteKeySet.
  if (flags & CRYPT_DELETEKEYSET) return Status::BadFlags;
  auto opened = OpenState(providerName, container, flags);
  if (!opened) return opened.status();
  std::shared_ptr<ContextState> state = std::move(*opened);
  detail::Token& token = state->token();
  std::lock_guard lock(token.mutex);
  const bool create = flags & CRYPT_NEWKEYSET;

  // A named container is only looked up; the default one is found when first needed.
  if (!create) {
    if (!container) {
      state->containerKnown = false;
      return Context(std::move(state));
    }
    auto list = detail::CachedContainers(token);
    if (!list) return list.status();
    for (const detail::ContainerInfo& c : *list) {
      if (c.name == *container) {
        state->container = c;
        return Context(std::move(state));
      }
    }
    return Status::BadKeySet;
  }
  // CRYPT_NEWKEYSET
  if (Status s = detail::EnsureLoggedIn(token, state->silent); s != Status::Ok) return s;
  token.Forget();  // the login may show key pairs that were hidden before
  auto list = detail::CachedContainers(token);
  if (!list) return list.status();
  std::string name(container.value_or(detail::kDefaultContainerName));
  // The comparison covers key-pair containers too, so a new container cannot take the label of a
  // pair made by other software.
  if (Contains(*list, name)) return Status::KeySetExists;
  // No name means a new default, which must sort before the existing ones to become the first in
  // the list.
  const std::uint64_t order = detail::NewContainerOrder(*list, !container.has_value());
  token.Forget();
  if (Status s = detail::CreateContainerMarker(state->s(), name, order); s != Status::Ok) return s;
  // Built by hand from what was just written, which saves reading the token again.
  detail::ContainerInfo info;
  info.name = std::move(name);
  info.marked = true;
  info.order = order;
  state->container = std::move(info);
  return Context(std::move(state));
}

// With no name the first container in the list, the default, is deleted. The login comes first
// because private keys and seals are hidden without it and would be left on the token.
Status Context::deleteKeySet(std::string_view providerName,
                             std::optional<std::string_view> container, std::uint32_t flags) {
  if ((flags & CRYPT_DELETEKEYSET) == 0 || (flags & CRYPT_NEWKEYSET) != 0) return Status::BadFlags;
  auto opened = OpenState(providerName, container, flags);
  if (!opened) return opened.status();
  std::shared_ptr<ContextState> state = std::move(*opened);
  detail::Token& token = state->token();
  std::lock_guard lock(token.mutex);
  if (Status s = detail::EnsureLoggedIn(token, state->silent); s != Status::Ok) return s;
  token.Forget();
  auto list = detail::CachedContainers(token);
  if (!list) return list.status();
  // On an empty list begin equals end, so the check below also covers a default that does not
  // exist.
  auto doomed = list->begin();
  if (container)
    doomed = std::find_if(list->begin(), list->end(),
                          [&](const detail::ContainerInfo& c) { return c.name == *container; });
  if (doomed == list->end()) return Status::BadKeySet;
  // `doomed` points into the local copy of the list, so it is still valid after this call.
  token.Forget();
  return detail::DestroyContainer(state->s(), *doomed);
}

// Works on a snapshot of the names taken at CRYPT_FIRST, so containers added or deleted meanwhile
// do not shift the position. CRYPT_NEXT without a snapshot starts one. After the last name each
// further CRYPT_NEXT gives NoMoreItems until CRYPT_FIRST starts over.
Result<std::string, Status> Context::enumContainers(std::uint32_t flags) {
  std::lock_guard lock(state_->token().mutex);
  if (flags != CRYPT_FIRST && flags != CRYPT_NEXT) return Status::BadFlags;
  if (flags == CRYPT_FIRST || state_->enumeration.empty()) {
    auto list = detail::CachedContainers(state_->token());
    if (!list) return list.status();
    state_->enumeration.clear();
    for (const auto& c : *list) state_->enumeration.push_back(c.name);
    state_->enumerationNext = 0;
  }
  if (state_->enumerationNext >= state_->enumeration.size()) return Status::NoMoreItems;
  return state_->enumeration[state_->enumerationNext++];
}

Result<std::string, Status> Context::tokenSerial() {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  CK_TOKEN_INFO info{};
  CK_RV rv = token.functions->C_GetTokenInfo(token.slot, &info);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  // The serial number is a fixed-width field padded with blanks and has no terminating zero, so
  // its size must be passed along.
  return std::string(p11::TrimPadded(info.serialNumber, sizeof info.serialNumber));
}

// Gives the enumeration and the serial number as zero-terminated bytes. A size query for container
// names neither reads the token nor moves the enumeration on.
Status Context::getProvParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                             std::uint32_t flags) {
  if (param == PP_ENUMCONTAINERS) {
    if (flags != CRYPT_FIRST && flags != CRYPT_NEXT) return Status::BadFlags;
    if (data == nullptr) {
      // As the platform's providers do: the size of the longest name there can be.
      length = kMaxContainerNameBytes + 1;
      return Status::Ok;
    }
    // Held across both steps so that no other thread advances the enumeration between fetching a
    // name and a possible step back. enumContainers locks the same mutex again, so it has to be
    // one that a thread can take twice.
    std::lock_guard lock(state_->token().mutex);
    auto name = enumContainers(flags);
    if (!name) return name.status();
    Status s = detail::WriteOut(Terminated(*name), data, length);
    if (s != Status::Ok) --state_->enumerationNext;  // the same name again with a larger buffer
    return s;
  }
  if (param == PP_TOKEN_SERIAL) {
    if (flags != 0) return Status::BadFlags;
    auto serial = tokenSerial();
    if (!serial) return serial.status();
    return detail::WriteOut(Terminated(*serial), data, length);
  }
  return Status::BadType;
}

// PP_SIGNATURE_PIN presents a PIN for login, PP_TOKEN_NEWPIN replaces the one in force. The change
// needs a login first, and the PIN used for it.
Status Context::setProvParam(std::uint32_t param, const SecretString& text, std::uint32_t flags) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (param != PP_SIGNATURE_PIN && param != PP_TOKEN_NEWPIN) return Status::BadType;
  if (flags != 0) return Status::BadFlags;
  if (param == PP_SIGNATURE_PIN) return detail::PresentPin(token, text);

  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok) return s;
  // C_SetPIN wants the PIN in force as well; only a login of ours is known to us.
  if (token.pin.empty()) return Status::PinNeeded;
  // C_SetPIN takes pointers to non-const characters, hence the casts, and explicit lengths.
  CK_RV rv = token.functions->C_SetPIN(
      state_->s().handle, reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(token.pin.c_str())),
      static_cast<CK_ULONG>(token.pin.size()),
      reinterpret_cast<CK_UTF8CHAR*>(const_cast<char*>(text.c_str())),
      static_cast<CK_ULONG>(text.size()));
  // Keeps the stored PIN in step with the token, because the next change has to pass it as the old
  // one. After a failure the previous PIN stays.
  if (rv == CKR_OK) token.pin = text.Clone();
  return StatusFromCkRv(rv);
}

// A key-pair container was listed from objects that exist, so its key is returned without another
// search. A marked container may be empty, so its pair is looked for on the token.
Result<Key, Status> Context::userKey(std::uint32_t keySpec) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (keySpec != AT_KEYEXCHANGE && keySpec != AT_SIGNATURE) return Status::NoKey;
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return s;
  if (!state_->container) return Status::NoKey;
  std::optional<Bytes> id = state_->container->IdOf(keySpec);
  if (!id) return Status::NoKey;
  if (!state_->container->marked) return MakeKey(state_, keySpec, std::move(*id));
  // One of ours holds a key pair of a spec only once one was made or imported.
  if (token.pairs.find(*id) == token.pairs.end()) {
    // The public key comes first because it is visible without login; the private key is tried
    // only when no public one is found.
    auto found = detail::FindById(state_->s(), CKO_PUBLIC_KEY, *id);
    if (found && found->empty()) found = detail::FindById(state_->s(), CKO_PRIVATE_KEY, *id);
    if (!found) return found.status();
    if (found->empty()) return Status::NoKey;
    // The subscript inserts an empty entry, which records that the pair exists and spares the next
    // call the search.
    token.pairs[*id];
  }
  return MakeKey(state_, keySpec, std::move(*id));
}

namespace {

// The CKA_ID a new key pair of that spec gets in the context's container, and the label.
Result<Bytes, Status> NewPairId(const ContextState& state, std::uint32_t keySpec) {
  // The container must be resolved and present; both callers check that before they get here.
  const detail::ContainerInfo& c = *state.container;
  if (c.marked) return detail::KeyPairId(c.name, keySpec);
  // A key pair of someone else's keeps its CKA_ID (and so its place) when it is replaced.
  if (auto id = c.IdOf(keySpec)) return *id;
  return Status::BadKeySet;
}

}  // namespace

// Replaces any pair of the same spec: it notes the old objects, generates the new pair under the
// same CKA_ID, then destroys the old ones. If generation fails, the old pair is still there.
Result<Key, Status> Context::generateKey(std::uint32_t algId, std::uint32_t flags) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return s;
  if (!state_->container) return Status::BadKeySet;
  if (algId != AT_KEYEXCHANGE && algId != AT_SIGNATURE) return Status::BadAlgorithm;
  // The lower 16 bits hold options, CRYPT_EXPORTABLE among them, and none is accepted. The upper
  // half is the modulus length: 0x08000000 >> 16 gives 2048.
  if ((flags & 0xFFFF) != 0) return Status::BadFlags;
  CK_ULONG bits = flags >> kKeyLengthShift;
  if (bits == 0) bits = 1024;
  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok) return s;

  auto id = NewPairId(*state_, algId);
  if (!id) return id.status();
  // Must run before generation: the new objects carry the same CKA_ID, and a later search would
  // return them for destruction as well. It must also follow the login, or the old private key
  // would be missed.
  auto old = KeyPairObjects(state_->s(), *id);
  if (!old) return old.status();

  p11::Template pub, priv;
  KeyTemplates(pub, priv, state_->container->name, algId, *id);
  // 65537, as the big-endian integer that PKCS#11 expects.
  const std::uint8_t exponent[] = {0x01, 0x00, 0x01};
  pub.Ulong(CKA_MODULUS_BITS, bits).Value(CKA_PUBLIC_EXPONENT, exponent);
  CK_MECHANISM mechanism{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pubHandle = CK_INVALID_HANDLE, privHandle = CK_INVALID_HANDLE;
  token.Forget();
  CK_RV rv = token.functions->C_GenerateKeyPair(state_->s().handle, &mechanism, pub.data(),
                                                pub.size(), priv.data(), priv.size(), &pubHandle,
                                                &privHandle);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  // The old pair goes only once the new one exists; its certificate belonged to the old key.
  (void)p11::DestroyObjects(state_->s(), *old);
  return MakeKey(state_, algId, std::move(*id));
}

// Follows the same order as generateKey, with the key spec taken from the blob. The blob is parsed
// and checked before the login, so bad data is refused without touching the PIN.
Result<Key, Status> Context::importPrivateKey(ByteSpan blob, std::uint32_t flags) {
  detail::Token& token = state_->token();
  std::lock_guard lock(token.mutex);
  if (Status s = ResolveContainer(*state_); s != Status::Ok) return s;
  if (!state_->container) return Status::BadKeySet;
  if (flags != 0) return Status::BadFlags;
  std::optional<RsaPrivateKeyParts> parts = ParsePrivateKeyBlob(blob);
  if (!parts || !detail::CompleteRsaPrivateKey(*parts)) return Status::BadData;
  if (Status s = detail::EnsureLoggedIn(token, state_->silent); s != Status::Ok) return s;

  auto id = NewPairId(*state_, parts->keySpec);
  if (!id) return id.status();
  // Collected before the new objects exist, since they will share this CKA_ID.
  auto old = KeyPairObjects(state_->s(), *id);
  if (!old) return old.status();

  p11::Template pub, priv;
  KeyTemplates(pub, priv, state_->container->name, parts->keySpec, *id);
  pub.Value(CKA_MODULUS, parts->modulus).Value(CKA_PUBLIC_EXPONENT, parts->publicExponent);
  // The private key object repeats the modulus and public exponent next to the private values and
  // the CRT parts.
  priv.Value(CKA_MODULUS, parts->modulus)
      .Value(CKA_PUBLIC_EXPONENT, parts->publicExponent)
      .Value(CKA_PRIVATE_EXPONENT, parts->privateExponent)
      .Value(CKA_PRIME_1, parts->prime1)
      .Value(CKA_PRIME_2, parts->prime2)
      .Value(CKA_EXPONENT_1, parts->exponent1)
      .Value(CKA_EXPONENT_2, parts->exponent2)
      .Value(CKA_COEFFICIENT, parts->coefficient);
  CK_OBJECT_HANDLE privHandle = CK_INVALID_HANDLE, pubHandle = CK_INVALID_HANDLE;
  token.Forget();
  CK_RV rv =
      token.functions->C_CreateObject(state_->s().handle, priv.data(), priv.size(), &privHandle);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  rv = token.functions->C_CreateObject(state_->s().handle, pub.data(), pub.size(), &pubHandle);
  if (rv != CKR_OK) {
    // The two objects are created by separate calls, so a failure of the second has to undo the
    // first. Otherwise a private key without its public half would stay beside the old pair.
    token.functions->C_DestroyObject(state_->s().handle, privHandle);
    return StatusFromCkRv(rv);
  }
  (void)p11::DestroyObjects(state_->s(), *old);
  return MakeKey(state_, parts->keySpec, std::move(*id));
}

namespace {

// The key shares ownership of the context state, so it stays usable after the Context that made it
// is gone. It stores the CKA_ID rather than an object handle.
Key MakeKey(const std::shared_ptr<ContextState>& context, std::uint32_t keySpec, Bytes id) {
  auto key = std::make_shared<KeyState>();
  key->context = context;
  key->keySpec = keySpec;
  key->id = std::move(id);
  return KeyAccess::Make(std::move(key));
}

}  // namespace

}  // namespace vq::provider
