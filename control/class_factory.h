// The class object of VQ_TovrinL (IClassFactory).
#pragma once

#include "platform/automation/com_types.h"

namespace vq::control {

// DllGetClassObject: the class object's interface for CLSID_VQ_TovrinL. The class object is
// created on the first request (once, also under concurrent first requests) and kept until the
// module is unloaded.
HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);

// DllCanUnloadNow: S_OK when no control object lives and no lock is held.
HRESULT CanUnloadNow();

// Module detach: releases the class object.
void ReleaseClassObject();

}  // namespace vq::control
