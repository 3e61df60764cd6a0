#include "control/control_object.h"

#include <new>

#include "control/guids.h"
#include "control/module_state.h"

namespace vq::control {

ControlObject* ControlObject::Create() { return new (std::nothrow) ControlObject(); }

ControlObject::ControlObject() { AddModuleReference(); }

ControlObject::~ControlObject() { ReleaseModuleReference(); }

HRESULT ControlObject::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVQ_TovrinL) {
    *object = static_cast<IVQ_TovrinL*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ControlObject::AddRef() { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG ControlObject::Release() {
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}

}  // namespace vq::control
