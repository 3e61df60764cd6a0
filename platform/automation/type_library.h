// The type library bound into the module file, registered with the system's own type-library
// registration where the system has one.
//
// RegisterTypeLibrary loads the library from `modulePath` (its TYPELIB resource 1) and registers
// it with that path and, as help directory, the path cut after its last separator. On Linux the
// module's self-registration writes the type-library keys itself, and these do nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/automation/com_types.h"

namespace vq::automation {

// S_OK, or the system's failure status.
HRESULT RegisterTypeLibrary(const std::string& modulePath);
// Removes the registration of library `libid`, version major.minor, locale `lcid`; failures are
// ignored, as unregistration ignores them.
void UnregisterTypeLibrary(const GUID& libid, std::uint16_t major, std::uint16_t minor, LCID lcid);

// The type information of interface `iid` from the registered library `libid` (LoadRegTypeLib,
// GetTypeInfoOfGuid), with one reference for the caller; null where the system keeps no type
// libraries (Linux) or the library is not registered.
ITypeInfo* LoadTypeInfo(const GUID& libid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                        const IID& iid);

}  // namespace vq::automation
