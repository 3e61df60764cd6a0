// Linux: the self-registration writes the type-library keys; there is no system registration.
#include "platform/automation/type_library.h"

namespace vq::automation {

HRESULT RegisterTypeLibrary(const std::string&) {
  return S_OK;
}

void UnregisterTypeLibrary(const GUID&, std::uint16_t, std::uint16_t, LCID) {}

ITypeInfo* LoadTypeInfo(const GUID&, std::uint16_t, std::uint16_t, LCID, const IID&) {
  return nullptr;
}

}  // namespace vq::automation
