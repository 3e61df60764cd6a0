/*
 * Gives the control its identity and lifetime, alone or aggregated. The public IUnknown methods
 * forward to the outer object when there is one and otherwise to the Inner methods, which keep the
 * real count. InnerUnknown reaches those directly, so an outer object can hold and free the
 * control without calling back into itself.
 */
#include "control/control_object.h"

#include <new>

#include "control/interface/guids.h"
#include "control/module_state.h"

namespace vq::control {

ControlObject* ControlObject::Create() {
  return new (std::nothrow) ControlObject();
}

IUnknown* ControlObject::CreateAggregated(IUnknown* outer) {
  ControlObject* object = Create();
  if (object == nullptr) return nullptr;
  // Stored without AddRef: the outer object owns the inner one, and a counted pointer back would
  // keep both alive.
  object->outer_ = outer;
  return &object->inner_;
}

ControlObject::ControlObject() {
  inner_.self = this;
  AddModuleReference();
}

ControlObject::~ControlObject() {
  ReleaseModuleReference();
}

HRESULT ControlObject::InnerQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IUnknown && outer_ != nullptr) {
    *object = &inner_;
    InnerAddRef();
    return S_OK;
  }
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IVQ_TovrinL) {
    *object = static_cast<IVQ_TovrinL*>(this);
    // When aggregated this counts on the outer object, because the interface returned shares its
    // identity.
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG ControlObject::InnerAddRef() {
  return references_.fetch_add(1, std::memory_order_relaxed) + 1;
}

ULONG ControlObject::InnerRelease() {
  ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  // Uses the local copy, as the object may be gone by now.
  return left;
}

HRESULT ControlObject::QueryInterface(REFIID riid, void** object) {
  return outer_ != nullptr ? outer_->QueryInterface(riid, object)
                           : InnerQueryInterface(riid, object);
}

ULONG ControlObject::AddRef() {
  return outer_ != nullptr ? outer_->AddRef() : InnerAddRef();
}

ULONG ControlObject::Release() {
  return outer_ != nullptr ? outer_->Release() : InnerRelease();
}

HRESULT ControlObject::InnerUnknown::QueryInterface(REFIID riid, void** object) {
  return self->InnerQueryInterface(riid, object);
}
ULONG ControlObject::InnerUnknown::AddRef() {
  return self->InnerAddRef();
}
ULONG ControlObject::InnerUnknown::Release() {
  return self->InnerRelease();
}

}  // namespace vq::control
