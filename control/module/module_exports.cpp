// The module's four exported entry points and its load and unload hooks.
#include "control/class_factory.h"
#include "control/module_lifetime.h"
#include "platform/automation/com_types.h"

extern "C" {

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return vq::control::GetClassObject(clsid, riid, object);
}

HRESULT DllCanUnloadNow() { return vq::control::CanUnloadNow(); }

HRESULT DllRegisterServer() { return SELFREG_E_CLASS; }

HRESULT DllUnregisterServer() { return S_OK; }

}  // extern "C"

namespace {

__attribute__((constructor)) void ModuleAttach() { vq::control::OnProcessAttach(); }
__attribute__((destructor)) void ModuleDetach() { vq::control::OnProcessDetach(); }

}  // namespace
