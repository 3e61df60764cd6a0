// IDispatch over the member table: GetIDsOfNames and Invoke for IVQ_TovrinL.
#pragma once

#include "control/interface/ivq_tovrinl.h"

namespace vq::control {

// Names compare without regard to letter case. The first name is the member's; any further names
// are its parameters', mapped to their positions (the inputs from 0, then the return value), the
// DISPIDs of named arguments. An unknown name answers DISP_E_UNKNOWNNAME with DISPID_UNKNOWN in
// its place.
HRESULT DispatchGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids);

// Invokes a member by dispatch id with positional arguments (DISPPARAMS order: last argument
// first) and, for methods, named arguments after them (rgdispidNamedArgs as GetIDsOfNames maps
// the parameter names; an input named twice, or named and also given by position, answers
// DISP_E_PARAMNOTFOUND, an input left out DISP_E_PARAMNOTOPTIONAL). Methods take DISPATCH_METHOD
// (with or without DISPATCH_PROPERTYGET), LastResultCode DISPATCH_PROPERTYGET, the two write-only
// properties DISPATCH_PROPERTYPUT with the one named argument DISPID_PROPERTYPUT. The return value
// goes to `result`; a client may instead pass the output parameter itself as the last argument, by
// reference (VT_BYREF|VT_BSTR, VT_BYREF|VT_I4, VT_BYREF|VT_INT, VT_BYREF|VT_I2). Errors are the
// standard DISP_E_* answers; nothing is called then.
HRESULT DispatchInvoke(IVQ_TovrinL* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argErr);

}  // namespace vq::control
