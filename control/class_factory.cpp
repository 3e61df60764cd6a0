/*
 * Hands out the single factory through which clients create control objects, and answers whether
 * the module may be unloaded. GetClassObject builds the factory under g_factoryMutex on first use;
 * its CreateInstance then makes plain or aggregated objects. Unloading depends only on the module
 * reference count, which live control objects and LockServer raise, so references to the factory
 * itself do not keep the module loaded.
 */
#include "control/class_factory.h"

#include <mutex>
#include <new>

#include "control/control_object.h"
#include "control/interface/guids.h"
#include "control/module_state.h"

namespace vq::control {
namespace {

class ClassFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The class object lives as long as the module; its count only tracks clients' references.
  ULONG AddRef() override { return ++references_; }
  // Reaching zero deletes nothing; ReleaseClassObject does that.
  ULONG Release() override { return --references_; }

  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    return Firewall([&]() -> HRESULT {
      if (object == nullptr) return E_POINTER;
      *object = nullptr;
      // An aggregating outer object may ask only for IUnknown, and gets the inner one.
      if (outer != nullptr) {
        if (!(riid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        IUnknown* inner = ControlObject::CreateAggregated(outer);
        if (inner == nullptr) return E_OUTOFMEMORY;
        *object = inner;
        return S_OK;
      }
      ControlObject* control = ControlObject::Create();
      if (control == nullptr) return E_OUTOFMEMORY;
      // Create gave one reference and a successful query adds a second, so the Release below
      // leaves the client holding exactly one.
      HRESULT hr = control->QueryInterface(riid, object);
      control->Release();  // the new object goes when the interface was not supported
      return hr;
    });
  }

  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      AddModuleReference();
    } else {
      ReleaseModuleReference();
    }
    return S_OK;
  }

 private:
  std::atomic<ULONG> references_{0};
};

std::mutex g_factoryMutex;
ClassFactory* g_factory = nullptr;

}  // namespace

HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return Firewall([&]() -> HRESULT {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_VQ_TovrinL)) return CLASS_E_CLASSNOTAVAILABLE;
    ClassFactory* factory = nullptr;
    {
      std::lock_guard lock(g_factoryMutex);
      // A failed allocation leaves g_factory null, so a later request tries again.
      if (g_factory == nullptr) g_factory = new (std::nothrow) ClassFactory();
      factory = g_factory;
    }
    if (factory == nullptr) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, object);
  });
}

HRESULT CanUnloadNow() {
  return ModuleReferenceCount() == 0 ? S_OK : S_FALSE;
}

void ReleaseClassObject() {
  std::lock_guard lock(g_factoryMutex);
  // The delete ignores references_, so no client may use the factory from here on.
  delete g_factory;
  g_factory = nullptr;
}

}  // namespace vq::control
