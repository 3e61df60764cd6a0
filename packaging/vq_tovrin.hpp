// vq_tovrin.hpp: everything a C++ client needs to call the VQ_Tovrin module — the IVQ_TovrinL
// declaration (with IUnknown, IDispatch, IClassFactory, VARIANT and the automation strings) and
// the identifiers of the class, the interface and the type library.
//
// Load libVQ_Tovrin.so with dlopen, call its DllGetClassObject(vq::control::CLSID_VQ_TovrinL,
// IID_IClassFactory, ...), create the control with CreateInstance(nullptr,
// vq::control::IID_IVQ_TovrinL, ...) and call its members; link libVQ_TovrinBstr for
// SysAllocString and SysFreeString. The example client in the documentation does exactly this.
#pragma once

#include "control/interface/guids.h"
#include "control/interface/ivq_tovrinl.h"
