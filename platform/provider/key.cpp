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

using detail::kExportPending;
using detail::KeyState;

namespace {

ByteSpan WithoutLeadingZeros(ByteSpan b) {
  while (!b.empty() && b.front() == 0) b = b.subspan(1);
  return b;
}

struct PublicParts {
  Bytes modulus;
  Bytes exponent;
};

// Modulus and public exponent, from the public key object (or, failing that, the private one,
// which is visible only while logged in).
std::optional<PublicParts> ReadPublicParts(const KeyState& key, Status& status) {
  const p11::SessionRef s = key.context->s();
  CK_RV rv = CKR_OK;
  auto objects = detail::FindById(s, CKO_PUBLIC_KEY, key.id, &rv);
  if (rv == CKR_OK && objects.empty()) objects = detail::FindById(s, CKO_PRIVATE_KEY, key.id, &rv);
  if (rv != CKR_OK || objects.empty()) {
    status = rv != CKR_OK ? StatusFromCkRv(rv) : Status::NoKey;
    return std::nullopt;
  }
  auto values = p11::GetAttributes(s, objects.front(), {CKA_MODULUS, CKA_PUBLIC_EXPONENT}, &rv);
  if (!values) {
    status = StatusFromCkRv(rv);
    return std::nullopt;
  }
  status = Status::Ok;
  return PublicParts{std::move((*values)[0]), std::move((*values)[1])};
}

// Hands out a value the CryptoAPI way and keeps it after a size query for the read to come.
Status Hand(KeyState& key, std::uint32_t what, Bytes value, std::uint8_t* data,
            std::size_t& length) {
  Status s = detail::WriteOut(value, data, length);
  if (data == nullptr || s == Status::MoreData)
    key.pending = KeyState::Pending{what, std::move(value)};
  return s;
}

// The value kept by the size query just before, if it was for the same thing.
std::optional<Bytes> TakePending(KeyState& key, std::uint32_t what, const std::uint8_t* data) {
  if (data == nullptr || !key.pending || key.pending->what != what) return std::nullopt;
  Bytes value = std::move(key.pending->value);
  key.pending.reset();
  return value;
}

// Stores a new object and only then removes the ones it replaces, so a failure keeps the old.
Status Replace(p11::SessionRef s, p11::Template& object,
               const std::vector<CK_OBJECT_HANDLE>& replaced) {
  CK_OBJECT_HANDLE handle = CK_INVALID_HANDLE;
  CK_RV rv = s.functions->C_CreateObject(s.handle, object.data(), object.size(), &handle);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  p11::DestroyObjects(s, replaced);
  return Status::Ok;
}

}  // namespace

Key::Key(std::shared_ptr<KeyState> state) : state_(std::move(state)) {}
Key::Key(Key&&) noexcept = default;
Key& Key::operator=(Key&&) noexcept = default;
Key::~Key() = default;

std::uint32_t Key::keySpec() const {
  return state_->keySpec;
}

Status Key::getParam(std::uint32_t param, std::uint8_t* data, std::size_t& length,
                     std::uint32_t flags) const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  if (param != KP_CERTIFICATE && param != KP_TOKEN_SEAL) return Status::BadType;
  if (flags != 0) return Status::BadFlags;
  if (param == KP_TOKEN_SEAL && state_->keySpec != AT_SIGNATURE) return Status::BadType;
  if (auto kept = TakePending(*state_, param, data))
    return Hand(*state_, param, std::move(*kept), data, length);
  CK_RV rv = CKR_OK;
  std::vector<CK_OBJECT_HANDLE> found;
  if (param == KP_CERTIFICATE) {
    found = detail::FindById(context.s(), CKO_CERTIFICATE, state_->id, &rv);
  } else {
    if (Status s = detail::EnsureLoggedIn(context.token(), context.silent); s != Status::Ok)
      return s;
    found = detail::FindSeals(context.s(), *context.container, &rv);
  }
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  if (found.empty()) return Status::NotFound;
  std::optional<Bytes> value = p11::GetAttribute(context.s(), found.front(), CKA_VALUE, &rv);
  if (!value) return StatusFromCkRv(rv);
  return Hand(*state_, param, std::move(*value), data, length);
}

Status Key::setParam(std::uint32_t param, ByteSpan data, std::uint32_t flags) {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  state_->pending.reset();
  const std::string& container = *context.container;
  p11::Template object;
  std::vector<CK_OBJECT_HANDLE> replaced;
  CK_RV rv = CKR_OK;
  if (param == KP_CERTIFICATE) {
    if (flags != 0) return Status::BadFlags;
    std::optional<detail::CertificateFacts> facts = detail::ReadCertificate(data);
    if (!facts) return Status::BadData;
    if (Status s = detail::EnsureLoggedIn(context.token(), context.silent); s != Status::Ok)
      return s;
    replaced = detail::FindById(context.s(), CKO_CERTIFICATE, state_->id, &rv);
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
    if (Status s = detail::EnsureLoggedIn(context.token(), context.silent); s != Status::Ok)
      return s;
    replaced = detail::FindSeals(context.s(), container, &rv);
    object.Ulong(CKA_CLASS, CKO_DATA)
        .Bool(CKA_TOKEN, true)
        .Bool(CKA_PRIVATE, true)
        .Text(CKA_APPLICATION, detail::kSealApplication)
        .Text(CKA_LABEL, container)
        .Value(CKA_VALUE, data.first(count));
  } else {
    return Status::BadType;
  }
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  return Replace(context.s(), object, replaced);
}

Status Key::exportKey(std::uint8_t blobType, std::uint8_t* data, std::size_t& length) const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  if (blobType != PUBLICKEYBLOB) return Status::BadType;
  if (auto kept = TakePending(*state_, detail::kExportPending, data))
    return Hand(*state_, detail::kExportPending, std::move(*kept), data, length);
  Status status = Status::Ok;
  std::optional<PublicParts> parts = ReadPublicParts(*state_, status);
  if (!parts) return status;
  std::optional<Bytes> blob = BuildPublicKeyBlob(state_->keySpec, parts->modulus, parts->exponent);
  if (!blob) return Status::BadAlgorithm;
  return Hand(*state_, detail::kExportPending, std::move(*blob), data, length);
}

Status Key::signDigestInfo(ByteSpan digestInfo, Bytes& signature) const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  if (Status s = detail::EnsureLoggedIn(context.token(), context.silent); s != Status::Ok) return s;
  const p11::SessionRef s = context.s();
  CK_RV rv = CKR_OK;
  auto keys = detail::FindById(s, CKO_PRIVATE_KEY, state_->id, &rv);
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  if (keys.empty()) return Status::NoKey;
  CK_MECHANISM mechanism{CKM_RSA_PKCS, nullptr, 0};
  rv = s.functions->C_SignInit(s.handle, &mechanism, keys.front());
  if (rv != CKR_OK) return StatusFromCkRv(rv);
  Bytes data(digestInfo.begin(), digestInfo.end());
  CK_ULONG size = 0;
  rv = s.functions->C_Sign(s.handle, data.data(), static_cast<CK_ULONG>(data.size()), nullptr,
                           &size);
  if (rv != CKR_OK) return StatusFromCkRv(rv);  // a failed C_Sign ends the operation
  signature.assign(size, 0);
  rv = s.functions->C_Sign(s.handle, data.data(), static_cast<CK_ULONG>(data.size()),
                           signature.data(), &size);
  if (rv != CKR_OK) {
    signature.clear();
    return StatusFromCkRv(rv);
  }
  signature.resize(size);
  return Status::Ok;
}

bool Key::matchesCertificate(ByteSpan certificateDer) const {
  detail::ContextState& context = *state_->context;
  std::lock_guard lock(context.token().mutex);
  std::optional<detail::CertificateFacts> facts = detail::ReadCertificate(certificateDer);
  if (!facts || facts->modulus.empty()) return false;
  Status status = Status::Ok;
  std::optional<PublicParts> parts = ReadPublicParts(*state_, status);
  if (!parts) return false;
  auto same = [](ByteSpan a, ByteSpan b) {
    a = WithoutLeadingZeros(a);
    b = WithoutLeadingZeros(b);
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  };
  return same(parts->modulus, facts->modulus) && same(parts->exponent, facts->publicExponent);
}

}  // namespace vq::provider
