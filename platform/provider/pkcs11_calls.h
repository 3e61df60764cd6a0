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
#include "platform/common/result.h"
#include "platform/common/secret.h"
#include "platform/common/unique_resource.h"
#include "platform/provider/status.h"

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
Result<std::vector<CK_OBJECT_HANDLE>, Status> FindObjects(SessionRef session, Template& match);

// C_GetAttributeValue into a buffer of a fair size, then (only when it does not fit) size first:
// the attribute's bytes. A value the token keeps to itself is AccessDenied.
Result<Bytes, Status> GetAttribute(SessionRef session, CK_OBJECT_HANDLE object,
                                   CK_ATTRIBUTE_TYPE type);

// Several attributes in one C_GetAttributeValue (the token looks at its storage once), falling
// back to one call each when a value does not fit the first try; in the order asked.
Result<std::vector<Bytes>, Status> GetAttributes(SessionRef session, CK_OBJECT_HANDLE object,
                                                 std::initializer_list<CK_ATTRIBUTE_TYPE> types);

// Several attributes at once where some may be missing (CKR_ATTRIBUTE_TYPE_INVALID) or kept
// secret: each value is there or not. Values longer than 2048 bytes are not read.
Result<std::vector<std::optional<Bytes>>, Status> GetOptionalAttributes(
    SessionRef session, CK_OBJECT_HANDLE object, std::initializer_list<CK_ATTRIBUTE_TYPE> types);

// C_DestroyObject for each handle; Ok when all went.
Status DestroyObjects(SessionRef session, const std::vector<CK_OBJECT_HANDLE>& objects);

// The blank-padded 32-byte form of a token label.
std::optional<std::vector<CK_UTF8CHAR>> PaddedLabel(std::string_view label);
// A fixed-width blank-padded field (label, serial number) with its trailing blanks removed.
std::string_view TrimPadded(const CK_UTF8CHAR* field, std::size_t width);

}  // namespace vq::provider::p11
