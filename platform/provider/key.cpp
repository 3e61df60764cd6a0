#include "platform/provider/key.h"

#include <algorithm>

#include "platform/provider/ck_rv_status.h"
#include "platform/provider/constants.h"
#include "platform/provider/container_objects.h"
#include "platform/provider/context_state.h"
#include "platform/provider/key_blobs.h"
#include "platform/provider/rsa_openssl.h"
#include "platform/provider/token_login.h"

namespace vq::provider {

using detail::KeyState;

namespace {

ByteSpan WithoutLeadingZeros(ByteSpan b) {
  while (!b.empty() && b.front() == 0) b = b.subspan(1);
  return b;
}

bool HandleGone(CK_RV rv) {
  return rv == CKR_OBJECT_HANDLE_INVALID || rv == CKR_KEY_HANDLE_INVALID;
}

struct PublicParts {
  Bytes modulus;
  Bytes exponent;
};

// Modulus and public exponent, from the public key object (or, failing that, the private one,
// which is visible only while logged in).
Result<PublicParts, Status> ReadPublicParts(const KeyState& key) {
  const p11::SessionRef s = key.context->s();
  auto objects = detail::FindById(s, CKO_PUBLIC_KEY, key.id);
  if (objects && objects->empty()) objects = detail::FindById(s, CKO_PRIVATE_KEY, key.id);
  if (!objects) return objects.status();
  if (objects->empty()) return Status::NoKey;
  auto values = p11::GetAttributes(s, objects->front(), {CKA_MODULUS, CKA_PUBLIC_EXPONENT});
  if (!values) return values.status();
  return PublicParts{std::move((*values)[0]), std::move((*values)[1])};
}

// Stores a new object and only then removes the ones it replaces, so a failure keeps the old.
Status Replace(p11::SessionRef s, p11::Template& object,
               const std::vector<CK_OBJECT_HANDLE>& replaced) {
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  CK_RV rv = s.functions->C_CreateObject(s.handle, object.data(), object.size(), &handle);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  (void)p11::DestroyObjects(s, replaced);
  return Status::Ok;
}

// How long a certificate read from the token is taken as it is without asking the token again.
// Every read of an object costs some tokens (SoftHSM2 among them) a look at their storage, as much
// as a tenth of a signature; a certificate replaced by another process is seen at most this late
// (one replaced by this process, or whose key changed, at once: the cache is dropped then).
constexpr std::chrono::milliseconds kCertificateRecheck{1000};

// The certificate's bytes through the cached handle, found again when it went away.
Result<Bytes, Status> ReadCertificateValue(detail::Token& token, const KeyState& key) {
  const p11::SessionRef s = key.context->s();
  const auto now = std::chrono::steady_clock::now();
  if (auto it = token.pairs.find(key.id); it != token.pairs.end() && it->second.certificateDer &&
                                          now - it->second.certificateRead < kCertificateRecheck)
    return *it->second.certificateDer;
  for (int attempt = 0; attempt < 2; ++attempt) {
    detail::PairCache& pair = token.pairs[key.id];
    if (pair.certificate == CK_INVALID_HANDLE) {
      auto found = detail::FindById(s, CKO_CERTIFICATE, key.id);
      if (!found) return found.status();
      if (found->empty()) return Status::NotFound;
      pair.certificate = found->front();
    }
    auto value = p11::GetAttribute(s, pair.certificate, CKA_VALUE);
    if (value) {
      pair.certificateDer = *value;
      pair.certificateRead = now;
      return value;
    }
    if (value.status() != Status::NoKey) return value.status();  // NoKey: the handle is gone
    pair.certificate = CK_INVALID_HANDLE;
  }
  return Status::NotFound;
}

}  // namespace

Key::Key(std::shared_ptr<KeyState> state) : state_(std::move(state)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

std::uint32_t Key::keySpec() const {
  return state_->keySpec;
}

Result<Bytes, Status> Key::certificate() const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  return ReadCertificateValue(context.token(), *state_);
}

Result<Bytes, Status> Key::seal() const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  if (state_->keySpec != AT_SIGNATURE) return Status::BadType;
  if (Status s = detail::EnsureLoggedIn(context.token(), context.silent); s != Status::Ok) return s;
  auto found = detail::FindSeals(context.s(), context.container->name);
  if (!found) return found.status();
  if (found->empty()) return Status::NotFound;
  return p11::GetAttribute(context.s(), found->front(), CKA_VALUE);
}

Result<Bytes, Status> Key::publicKeyBlob() const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  auto parts = ReadPublicParts(*state_);
  if (!parts) return parts.status();
  std::optional<Bytes> blob = BuildPublicKeyBlob(state_->keySpec, parts->modulus, parts->exponent);
  if (!blob) return Status::BadAlgorithm;
  return std::move(*blob);
}

Status Key::getParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                     std::uint32_t flags) const {
  if (param != KP_CERTIFICATE && param != KP_TOKEN_SEAL) return Status::BadType;
  if (flags != 0) return Status::BadFlags;
  auto value = param == KP_CERTIFICATE ? certificate() : seal();
  if (!value) return value.status();
  return detail::WriteOut(*value, data, length);
}

Status Key::exportKey(std::uint8_t blobType, std::uint8_t* data, std::size_t& length) const {
  if (blobType != PUBLICKEYBLOB) return Status::BadType;
  auto blob = publicKeyBlob();
  if (!blob) return blob.status();
  return detail::WriteOut(*blob, data, length);
}

Status Key::setParam(std::uint32_t param, ByteSpan data, std::uint32_t flags) {
  detail::ContextState& context = *state_->context;
  detail::Token& token = context.token();
  std::lock_guard lock(token.mutex);
  const std::string& container = context.container->name;
  p11::Template object;
  Result<std::vector<CK_OBJECT_HANDLE>, Status> replaced = std::vector<CK_OBJECT_HANDLE>();
  if (param == KP_CERTIFICATE) {
    if (flags != 0) return Status::BadFlags;
    std::optional<detail::CertificateFacts> facts = detail::ReadCertificate(data);
    if (!facts) return Status::BadData;
    if (Status s = detail::EnsureLoggedIn(token, context.silent); s != Status::Ok) return s;
    replaced = detail::FindById(context.s(), CKO_CERTIFICATE, state_->id);
    object.Ulong(CKA_CLASS, CKO_CERTIFICATE)
        .Ulong(CKA_CERTIFICATE_TYPE, CKC_X_509)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, false)
        .Text(CKA_LABEL, container)
        .Value(CKA_ID, state_->id)
        .Value(CKA_SUBJECT, facts->subject)
        .Value(CKA_ISSUER, facts->issuer)
        .Value(CKA_SERIAL_NUMBER, facts->serialNumber)
        .Value(CKA_VALUE, data.first(facts->encodedLength));
  } else if (param == KP_TOKEN_SEAL) {
    if (state_->keySpec != AT_SIGNATURE) return Status::BadType;
    // The flags value is the record's byte count here, not a set of flags.
    const std::size_t count = flags;
    if (count > data.size()) return Status::BadData;
    if (Status s = detail::EnsureLoggedIn(token, context.silent); s != Status::Ok) return s;
    replaced = detail::FindSeals(context.s(), container);
    object.Ulong(CKA_CLASS, CKO_DATA)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, true)
        .Text(CKA_APPLICATION, detail::kSealApplication)
        .Text(CKA_LABEL, container)
        .Value(CKA_VALUE, data.first(count));
  } else {
    return Status::BadType;
  }
  if (!replaced) return replaced.status();
  token.Forget();
  return Replace(context.s(), object, *replaced);
}

Result<Bytes, Status> Key::sign(ByteSpan digestInfo) const {
  detail::ContextState& context = *state_->context;
  detail::Token& token = context.token();
  std::lock_guard lock(token.mutex);
  if (Status s = detail::EnsureLoggedIn(token, context.silent); s != Status::Ok) return s;
  const p11::SessionRef s = context.s();
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  CK_RV rv = CKR_OK;
  for (int attempt = 0; attempt < 2; ++attempt) {
    detail::PairCache& pair = token.pairs[state_->id];
    if (pair.privateKey == CK_INVALID_HANDLE) {
      auto keys = detail::FindById(s, CKO_PRIVATE_KEY, state_->id);
      if (!keys) return keys.status();
      if (keys->empty()) return Status::NoKey;
      pair.privateKey = keys->front();
    }
    rv = s.functions->C_SignInit(s.handle, &mechanism, pair.privateKey);
    if (HandleGone(rv)) {
      // Another process changed the token: what we know of it is stale.
      token.Forget();
      continue;
    }
    if (rv != CKR_OK) return StatusFromCkRv(rv);
    Bytes data(digestInfo.begin(), digestInfo.end());
    // No size query: a buffer that holds the signature of any key we know of, or of the largest
    // RSA keys tokens make; a larger one still gets its size back (the operation stays active).
    constexpr CK_ULONG kRoomyBuffer = 1024;
    CK_ULONG size = pair.signatureLength != 0 ? pair.signatureLength : kRoomyBuffer;
    Bytes signature(size, 0);
    rv = s.functions->C_Sign(s.handle, data.data(), static_cast<CK_ULONG>(data.size()),
                             signature.data(), &size);
    if (rv == CKR_BUFFER_TOO_SMALL) {
      signature.assign(size, 0);
      rv = s.functions->C_Sign(s.handle, data.data(), static_cast<CK_ULONG>(data.size()),
                               signature.data(), &size);
    }
    if (rv != CKR_OK) return StatusFromCkRv(rv);  // a failed C_Sign ends the operation
    signature.resize(size);
    pair.signatureLength = size;
    return signature;
  }
  return StatusFromCkRv(rv);
}

Status Key::signDigestInfo(ByteSpan digestInfo, Bytes& signature) const {
  auto made = sign(digestInfo);
  if (!made) return made.status();
  signature = std::move(*made);
  return Status::Ok;
}

bool Key::matchesCertificate(ByteSpan certificateDer) const {
  detail::ContextState& context = *state_->context;
  detail::Token& token = context.token();
  std::lock_guard lock(token.mutex);
  {
    detail::PairCache& pair = token.pairs[state_->id];
    if (pair.checkedDer && std::equal(pair.checkedDer->begin(), pair.checkedDer->end(),
                                      certificateDer.begin(), certificateDer.end()))
      return pair.checkedMatches;
  }
  std::optional<detail::CertificateFacts> facts = detail::ReadCertificate(certificateDer);
  if (!facts || facts->modulus.empty()) return false;
  auto parts = ReadPublicParts(*state_);
  if (!parts) return false;
  auto same = [](ByteSpan a, ByteSpan b) {
    a = WithoutLeadingZeros(a);
    b = WithoutLeadingZeros(b);
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  const bool matches =
      same(parts->modulus, facts->modulus) && same(parts->exponent, facts->publicExponent);
  detail::PairCache& pair = token.pairs[state_->id];
  pair.checkedDer = Bytes(certificateDer.begin(), certificateDer.end());
  pair.checkedMatches = matches;
  return matches;
}

}  // namespace vq::provider
