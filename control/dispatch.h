// IDispatch over the member table: GetIDsOfNames and Invoke for IVQ_TovrinL.
#pragma once

#include "control/interface/ivq_tovrinl.h"

namespace vq::control {

// Names compare without regard to letter case. Only the member name can be mapped: the interface
// takes no named arguments, so any further name answers DISP_E_UNKNOWNNAME.
HRESULT DispatchGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);

// Invokes a member by dispatch id with positional arguments (DISPPARAMS order: last argument
// first). Methods take DISPATCH_METHOD (with or without DISPATCH_PROPERTYGET), LastResultCode
// DISPATCH_PROPERTYGET, the two write-only properties DISPATCH_PROPERTYPUT with the one named
// argument DISPID_PROPERTYPUT. The return value goes to `result`; a client may instead pass the
// output parameter itself as the last argument, by reference (VT_BYREF|VT_BSTR, VT_BYREF|VT_I4,
// VT_BYREF|VT_INT, VT_BYREF|VT_I2). Errors are the standard DISP_E_* answers; nothing is called
// then.
HRESULT DispatchInvoke(IVQ_TovrinL* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argErr);

}  // namespace vq::control
