// The PKCS#11 pieces shared by the provider's files: the session handle type, attribute templates,
// and the two-call object searches and attribute reads. Only platform/provider includes this.
#pragma once

#include <p11-kit/pkcs11.h>

#include <deque>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/common/bytes.h"
#include "platform/common/secret.h"
#include "platform/common/unique_resource.h"

namespace vq::provider::p11 {

// A session and the function list of the module it belongs to: closing needs both.
struct SessionRef {
  CK_FUNCTION_LIST* functions = nullptr;
  CK_SESSION_HANDLE handle = CK_INVALID_HANDLE;
  bool operator==(const SessionRef&) const = default;
};
void CloseSession(SessionRef session);
using UniqueSession = UniqueResource<SessionRef, CloseSession>;

// An attribute template that owns its values. Every value lives in wiping storage, so a
// template that carries a PIN-protected key component leaves nothing behind.
class Template {
 public:
  Template() = default;
  Template(const Template&) = delete;
  Template& operator=(const Template&) = delete;

  Template& Bool(CK_ATTRIBUTE_TYPE type, bool value);
  Template& Ulong(CK_ATTRIBUTE_TYPE type, CK_ULONG value);
  Template& Value(CK_ATTRIBUTE_TYPE type, ByteSpan value);
  Template& Text(CK_ATTRIBUTE_TYPE type, std::string_view value) {
    return Value(type, AsBytes(value));
  }

  CK_ATTRIBUTE* data() { return attributes_.data(); }
  CK_ULONG size() const { return static_cast<CK_ULONG>(attributes_.size()); }

 private:
  std::deque<SecretBytes> values_;  // stable element addresses for the pValue pointers
  std::vector<CK_ATTRIBUTE> attributes_;
};

// C_FindObjectsInit / C_FindObjects / C_FindObjectsFinal over every match.
std::vector<CK_OBJECT_HANDLE> FindObjects(SessionRef session, Template& match, CK_RV* rv = nullptr);

// C_GetAttributeValue, size first: the attribute's bytes, or nothing (rv says why).
std::optional<Bytes> GetAttribute(SessionRef session, CK_OBJECT_HANDLE object,
                                  CK_ATTRIBUTE_TYPE type, CK_RV* rv = nullptr);

// Several attributes in one C_GetAttributeValue (the token looks at its storage once), falling
// back to one call each when a value does not fit the first try; in the order asked.
std::optional<std::vector<Bytes>> GetAttributes(SessionRef session, CK_OBJECT_HANDLE object,
                                                std::initializer_list<CK_ATTRIBUTE_TYPE> types,
                                                CK_RV* rv = nullptr);

// C_DestroyObject for each handle; CKR_OK when all went.
CK_RV DestroyObjects(SessionRef session, const std::vector<CK_OBJECT_HANDLE>& objects);

// The blank-padded 32-byte form of a token label.
std::optional<std::vector<CK_UTF8CHAR>> PaddedLabel(std::string_view label);
// A fixed-width blank-padded field (label, serial number) with its trailing blanks removed.
std::string_view TrimPadded(const CK_UTF8CHAR* field, std::size_t width);

}  // namespace vq::provider::p11
