#include "platform/provider/pkcs11_calls.h"

#include <cstring>

namespace vq::provider::p11 {

void CloseSession(SessionRef session) {
  session.functions->C_CloseSession(session.handle);
}

Template& Template::Bool(CK_ATTRIBUTE_TYPE type, bool value) {
  const CK_BBOOL b = value ? CK_TRUE : CK_FALSE;
  return Value(type, ByteSpan(&b, sizeof b));
}

Template& Template::Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value) {
  return Value(type, ByteSpan(reinterpret_cast<const std::uint8_t*>(&value), sizeof value));
}

Template& Template::Value(CK_ATTRIBUTE_TYPE type, ByteSpan value) {
  SecretBytes& stored = values_.emplace_back(value.begin(), value.end());
  attributes_.push_back(CK_ATTRIBUTE{type, stored.empty() ? nullptr : stored.data(),
                                     static_cast<CK_ULONG>(stored.size())});
  return *this;
}

std::vector<CK_OBJECT_HANDLE> FindObjects(SessionRef session, Template& match, CK_RV* rv) {
  std::vector<CK_OBJECT_HANDLE> found;
  CK_FUNCTION_LIST* f = session.functions;
  CK_RV r = f->C_FindObjectsInit(session.handle, match.data(), match.size());
  if (r == CKR_OK) {
    CK_OBJECT_HANDLE batch[32];
    CK_ULONG count = 0;
    while ((r = f->C_FindObjects(session.handle, batch, 32, &count)) == CKR_OK && count > 0)
      found.insert(found.end(), batch, batch + count);
    CK_RV fin = f->C_FindObjectsFinal(session.handle);
    if (r == CKR_OK) r = fin;
  }
  if (rv != nullptr) *rv = r;
  if (r != CKR_OK) found.clear();
  return found;
}

std::optional<Bytes> GetAttribute(SessionRef session, CK_OBJECT_HANDLE object,
                                  CK_ATTRIBUTE_TYPE type, CK_RV* rv) {
  // Most attributes are small: one call into a buffer of a fair size, and a second one only for
  // those that do not fit. Each call can cost the token a look at its storage.
  constexpr std::size_t kFirstTry = 2048;
  Bytes value(kFirstTry);
  CK_ATTRIBUTE attribute{type, value.data(), static_cast<CK_ULONG>(value.size())};
  CK_RV r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
  if (r == CKR_BUFFER_TOO_SMALL) {
    attribute = CK_ATTRIBUTE{type, nullptr, 0};
    r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
    if (r == CKR_OK && attribute.ulValueLen != CK_UNAVAILABLE_INFORMATION) {
      value.resize(attribute.ulValueLen);
      attribute.pValue = value.data();
      r = session.functions->C_GetAttributeValue(session.handle, object, &attribute, 1);
    }
  }
  if (r == CKR_OK && attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION)
    r = CKR_ATTRIBUTE_SENSITIVE;
  if (rv != nullptr) *rv = r;
  if (r != CKR_OK) return std::nullopt;
  value.resize(attribute.ulValueLen);
  return value;
}

std::optional<std::vector<Bytes>> GetAttributes(SessionRef session, CK_OBJECT_HANDLE object,
                                                std::initializer_list<CK_ATTRIBUTE_TYPE> types,
                                                CK_RV* rv) {
  constexpr std::size_t kFirstTry = 2048;
  std::vector<Bytes> values(types.size(), Bytes(kFirstTry));
  std::vector<CK_ATTRIBUTE> attributes;
  std::size_t i = 0;
  for (CK_ATTRIBUTE_TYPE type : types) {
    attributes.push_back(CK_ATTRIBUTE{type, values[i].data(), static_cast<CK_ULONG>(kFirstTry)});
    ++i;
  }
  CK_RV r = session.functions->C_GetAttributeValue(session.handle, object, attributes.data(),
                                                   static_cast<CK_ULONG>(attributes.size()));
  if (r == CKR_BUFFER_TOO_SMALL) {
    i = 0;
    for (CK_ATTRIBUTE_TYPE type : types) {
      std::optional<Bytes> value = GetAttribute(session, object, type, &r);
      if (!value) break;
      values[i++] = std::move(*value);
    }
  } else if (r == CKR_OK) {
    for (i = 0; i < values.size(); ++i) {
      if (attributes[i].ulValueLen == CK_UNAVAILABLE_INFORMATION) {
        r = CKR_ATTRIBUTE_SENSITIVE;
        break;
      }
      values[i].resize(attributes[i].ulValueLen);
    }
  }
  if (rv != nullptr) *rv = r;
  if (r != CKR_OK) return std::nullopt;
  return values;
}

CK_RV DestroyObjects(SessionRef session, const std::vector<CK_OBJECT_HANDLE>& objects) {
  CK_RV result = CKR_OK;
  for (CK_OBJECT_HANDLE object : objects) {
    CK_RV r = session.functions->C_DestroyObject(session.handle, object);
    if (r != CKR_OK && result == CKR_OK) result = r;
  }
  return result;
}

std::optional<std::vector<CK_UTF8CHAR>> PaddedLabel(std::string_view label) {
  constexpr std::size_t kWidth = 32;
  if (label.size() > kWidth) return std::nullopt;
  std::vector<CK_UTF8CHAR> padded(kWidth, ' ');
  std::memcpy(padded.data(), label.data(), label.size());
  return padded;
}

std::string_view TrimPadded(const CK_UTF8CHAR* field, std::size_t width) {
  std::string_view text(reinterpret_cast<const char*>(field), width);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.remove_suffix(1);
  return text;
}

}  // namespace vq::provider::p11
