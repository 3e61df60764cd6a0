/*
 * Wraps the raw PKCS#11 calls for object search, attribute reads and object removal, turning CK_RV
 * codes into Status. A Template gathers attributes together with copies of their values and is
 * handed to FindObjects, whose handles then go to the attribute readers or to DestroyObjects. The
 * readers try a 2048-byte buffer first and differ in how they treat a value that is too long or
 * withheld. Two helpers convert between text and padded fixed-width fields.
 */
#include "platform/provider/pkcs11_calls.h"

#include <cstring>

#include "platform/provider/ck_rv_status.h"

namespace vq::provider::p11 {

void CloseSession(SessionRef session) {
  session.functions->C_CloseSession(session.handle);
}

Template& Template::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
  // Passing the address of a local is fine, as Value copies the bytes before returning.
  return Value(type, ByteSpan(&b, sizeof b));
}

Template& Template::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  return Value(type, ByteSpan(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
}

Template& Template::Value(CK_ATTRIBUTE_TYPE type, ByteSpan value) {
  // The attribute must point at the stored copy, not at the caller's bytes. Growing the deque at
  // its end leaves earlier elements in place, so pointers set by earlier calls stay valid. An
  // empty value becomes a null pointer with length 0.
  SecretBytes& stored = values_.emplace_back(value.begin(), value.end());
  attributes_.push_back(CK_ATTRIBUTE{type, stored.empty() ? nullptr : stored.data(),
                                     static_cast<CK_ULONG>(stored.size())});
  return *this;
}

Result<std::vector<CK_OBJECT_HANDLE>, Status> FindObjects(SessionRef session, Template& match) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_FUNCTION_LIST* f = session.functions;
  CK_RV r = f->C_FindObjectsInit(session.handle, match.data(), match.size());
  if (r == CKR_OK) {
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG count = 0;
    // A search ends with an empty batch, not a short one: 40 matches arrive as 32, 8 and then 0.
    while ((r = f->C_FindObjects(session.handle, batch, 32, &count)) == CKR_OK && count > 0)
      found.insert(found.end(), batch, batch + count);
    // Needed even after a failed C_FindObjects, since the session would otherwise keep the search
    // active and refuse the next one. The earlier error takes precedence over the one from
    // closing.
    CK_RV fin = f->C_FindObjectsFinal(session.handle);
    if (r == CKR_OK) r = fin;
  }
  if (r != CKR_OK) return StatusFromCkRv(r);
  return found;
}

namespace {
// Most attributes are small: one call into a buffer of a fair size, and a second one only for
// those that do not fit. Each call can cost the token a look at its storage.
constexpr std::size_t kFirstTry = 2048;
}  // namespace

Result<Bytes, Status> GetAttribute(SessionRef session, CK_OBJECT_HANDLE object,
                                   CK_ATTRIBUTE_TYPE type) {
  Bytes value(kFirstTry);
  CK_ATTRIBUTE attribute{type, value.data(), static_cast<CK_ULONG>(value.size())};
  CK_RV r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
  // A 3000-byte value takes three calls: the 2048-byte try fails, the null pointer query returns
  // 3000, and the last call reads into the resized buffer.
  if (r == CKR_BUFFER_TOO_SMALL) {
    attribute = CK_ATTRIBUTE{type, nullptr, 0};
    r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
    if (r == CKR_OK && attribute.ulValueLen != CK_UNAVAILABLE_INFORMATION) {
      value.resize(attribute.ulValueLen);
      attribute.pValue = value.data();
      r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
    }
  }
  // Some values are withheld through the length alone. That marker is the largest CK_ULONG, so it
  // must be caught before it reaches resize.
  if (r == CKR_OK && attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    r = CKR_ATTRIBUTE_SENSITIVE;
  if (r != CKR_OK) return StatusFromCkRv(r);
  value.resize(attribute.ulValueLen);
  return value;
}

Result<std::vector<Bytes>, Status> GetAttributes(SessionRef session, CK_OBJECT_HANDLE object,
                                                 std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
  std::vector<Bytes> values(types.size(), Bytes(kFirstTry));
  std::vector<CK_ATTRIBUTE> attributes;
  std::size_t i = 0;
  for (CK_ATTRIBUTE_TYPE type : types) {
    // The attributes point into the buffers of values, which must not be resized until the token
    // has filled them.
    attributes.push_back(CK_ATTRIBUTE{type, values[i].data(), static_cast<CK_ULONG>(kFirstTry)});
    ++i;
  }
  CK_RV r = session.functions->C_GetAttributeValue(session.handle, object, attributes.data(),
                                                   static_cast<CK_ULONG>(attributes.size()));
  // One long value sends all of them through GetAttribute again, replacing whatever the joint call
  // had filled in.
  if (r == CKR_BUFFER_TOO_SMALL) {
    i = 0;
    for (CK_ATTRIBUTE_TYPE type : types) {
      auto value = GetAttribute(session, object, type);
      if (!value) return value.status();
      values[i++] = std::move(*value);
    }
    return values;
  }
  if (r != CKR_OK) return StatusFromCkRv(r);
  for (i = 0; i < values.size(); ++i) {
    if (attributes[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) return Status::AccessDenied;
    values[i].resize(attributes[i].ulValueLen);
  }
  return values;
}

Result<std::vector<std::optional<Bytes>>, Status> GetOptionalAttributes(
    SessionRef session, CK_OBJECT_HANDLE object, std::initializer_list<CK_ATTRIBUTE_TYPE> types) {
  std::vector<Bytes> buffers(types.size(), Bytes(kFirstTry));
  std::vector<CK_ATTRIBUTE> attributes;
  std::size_t i = 0;
  for (CK_ATTRIBUTE_TYPE type : types) {
    attributes.push_back(CK_ATTRIBUTE{type, buffers[i].data(), static_cast<CK_ULONG>(kFirstTry)});
    ++i;
  }
  // These three answers still fill in every attribute that can be had (PKCS#11 2.40, 5.7).
  CK_RV r = session.functions->C_GetAttributeValue(session.handle, object, attributes.data(),
                                                   static_cast<CK_ULONG>(attributes.size()));
  if (r != CKR_OK && r != CKR_ATTRIBUTE_TYPE_INVALID && r != CKR_ATTRIBUTE_SENSITIVE &&
      r != CKR_BUFFER_TOO_SMALL)
    return StatusFromCkRv(r);
  std::vector<std::optional<Bytes>> values(types.size());
  for (i = 0; i < values.size(); ++i) {
    // The overall code does not say which attribute failed, so each length is checked. A length
    // above the buffer would make resize add zero bytes the token never wrote.
    if (attributes[i].ulValueLen == CK_UNAVAILABLE_INFORMATION ||
        attributes[i].ulValueLen > kFirstTry)
      continue;
    buffers[i].resize(attributes[i].ulValueLen);
    values[i] = std::move(buffers[i]);
  }
  return values;
}

Status DestroyObjects(SessionRef session, const std::vector<CK_OBJECT_HANDLE>& objects) {
  CK_RV result = CKR_OK;
  for (CK_OBJECT_HANDLE object : objects) {
    CK_RV r = session.functions->C_DestroyObject(session.handle, object);
    // A failure does not stop the loop: if the second and fourth of four objects fail, the other
    // two are still destroyed and the second's error is returned. An empty list is a success.
    if (r != CKR_OK && result == CKR_OK) result = r;
  }
  return StatusFromCkRv(result);
}

std::optional<std::vector<CK_UTF8CHAR>> PaddedLabel(std::string_view label) {
  constexpr std::size_t kWidth = 32;
  // A longer label is refused, not shortened, as a cut label could name another token. "VQ_Tovrin"
  // becomes 9 characters and 23 blanks, with no terminator.
  if (label.size() > kWidth) return std::nullopt;
  std::vector<CK_UTF8CHAR> padded(kWidth, ' ');
  std::memcpy(padded.data(), label.data(), label.size());
  return padded;
}

// The result is a view into field and must not outlive it. Trailing NULs are dropped like blanks,
// inner blanks stay, and a field of blanks gives an empty view.
std::string_view TrimPadded(const CK_UTF8CHAR* field, std::size_t width) {
  std::string_view text(reinterpret_cast<const char*>(field), width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

}  // namespace vq::provider::p11
