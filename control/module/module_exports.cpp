// The module's four exported entry points, the caller-origin hook, and its load and unload hooks.
#include <new>
#include <string>

#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "control/module_lifetime.h"
#include "control/registration.h"
#include "platform/automation/com_types.h"
#include "platform/automation/type_library.h"
#include "platform/dialog/caller_context.h"
#include "platform/dynlib/module_file.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return vq::control::GetClassObject(clsid, riid, object);
}

HRESULT DllCanUnloadNow() {
  return vq::control::CanUnloadNow();
}

// Registration writes this module's own file: the one the running code was loaded from.
HRESULT DllRegisterServer() {
  try {
    const std::string module =
        vq::dynlib::GetModuleFileName(reinterpret_cast<const void*>(&DllRegisterServer));
    if (HRESULT hr = vq::control::RegisterServer(module); hr != S_OK) return hr;
    return vq::automation::RegisterTypeLibrary(module);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT DllUnregisterServer() {
  try {
    vq::automation::UnregisterTypeLibrary(vq::control::LIBID_VQ_TOVRINLib, 1, 0, 0x409);
    return vq::control::UnregisterServer();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// For clients that call on someone else's behalf (the web bridge, for a page): the questions
// asked during this thread's later calls name that origin. Not part of the COM surface, so
// clients look it up and do without it when it is absent.
void VQSetCallerOrigin(const char* originUtf8) {
  try {
    vq::dialog::SetCallerOrigin(originUtf8 != nullptr ? originUtf8 : "");
  } catch (...) {  // nothing escapes across the binary interface
  }
}

}  // extern "C"

namespace {

__attribute__((constructor)) void ModuleAttach() {
  vq::control::OnProcessAttach();
}
__attribute__((destructor)) void ModuleDetach() {
  vq::control::OnProcessDetach();
}

}  // namespace
