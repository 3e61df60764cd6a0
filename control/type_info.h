// The type information of IVQ_TovrinL, built from the member table: what IDispatch::GetTypeInfo
// hands out.
//
// It describes the dispatch view of the dual interface (TKIND_DISPATCH, dual, automation
// compatible), one function per member in dispatch-id order (index i is DISPID i + 1): its
// invoke kind, its inputs (each PARAMFLAG_FIN, of type VT_I2, VT_INT, VT_UI4 or VT_BSTR), its
// result type in place of the return-value parameter (VT_VOID for the property writes), and its
// function-table offset in the dual interface. GetNames gives the member name and its input names;
// GetDocumentation the member's name and help text ("method VQPFXSignData"), or for MEMBERID_NIL
// the interface's ("IVQ_TovrinL", "IVQ_TovrinL Interface"); GetIDsOfNames and Invoke answer as
// IDispatch does. The other entries answer E_NOTIMPL or TYPE_E_ELEMENTNOTFOUND.
//
// Each object holds a reference on the module while it lives, so the module is not unloaded
// under a client that still holds type information.
#pragma once

#include "platform/automation/com_types.h"

namespace vq::control {

// A new ITypeInfo with one reference (the caller's); null when out of memory.
ITypeInfo* CreateTypeInfo();

}  // namespace vq::control
