// Self-registration: what DllRegisterServer writes under HKEY_CLASSES_ROOT and DllUnregisterServer
// removes again.
//
// Written, all in one transaction (a failed registration leaves nothing half written):
//   VQ_Tovrin.VQ_TovrinL.1           @="VQ_TovrinL Class", \CLSID @={class}
//   VQ_Tovrin.VQ_TovrinL             @="VQ_TovrinL Class", \CLSID @={class},
//                                    \CurVer @="VQ_Tovrin.VQ_TovrinL.1"
//   CLSID\{class}                    @="VQ_TovrinL Class" (an older key of that name is removed
//                                    first), with \ProgID, \VersionIndependentProgID,
//                                    \Programmable (empty), \InprocServer32 (@=module path,
//                                    ThreadingModel="Apartment"), \TypeLib @={library}, and
//                                    \Implemented Categories\{7DD95801-...} and {7DD95802-...}
//                                    (safe for scripting, safe for initializing)
//   TypeLib\{library}\1.0            @="VQ_Tovrin 1.0 Type Library", \FLAGS @="0",
//                                    \HELPDIR @=module directory (with its final "/"),
//                                    \409\linux64 @=module path (the library's locale 0x409;
//                                    linux64 / linux32 stand where the platform writes win64 /
//                                    win32: the type information is inside the module itself)
//   Interface\{interface}            @="IVQ_TovrinL", \ProxyStubClsid and \ProxyStubClsid32
//                                    @={00020424-0000-0000-C000-000000000046} (the automation
//                                    marshaler), \TypeLib @={library} and Version="1.0"
// Unregistration removes all of it and keeps "CLSID" itself (and TypeLib, Interface).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vq::control {

// DllRegisterServer with the module's full path. S_OK (0), or the failure status of the first
// step that failed: E_FAIL (0x80004005) for the class and category keys (also an empty path or a
// registry that cannot be written), TYPE_E_REGISTRYACCESS (0x8002801C) for the type library.
std::int32_t RegisterServer(const std::string& modulePath);

// DllUnregisterServer. S_OK also when nothing was registered; E_FAIL only when the registry
// cannot be opened or written, so that a removal that did not happen is never reported as done.
std::int32_t UnregisterServer();

// The key below HKEY_CLASSES_ROOT whose default value names the registered module.
std::string InprocServerKey();
// The platform key of the type library's path below TypeLib\{library}\1.0\409.
std::string_view TypeLibPlatformKey();

}  // namespace vq::control
