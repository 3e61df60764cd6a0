// LastResultCode, the two write-only process-wide names, VQGetVersion, and IDispatch.
#include "control/control_object.h"
#include "control/dispatch.h"
#include "control/process_names.h"
#include "control/text_conversion.h"
#include "control/type_info.h"
#include "result_codes/result_codes.h"

namespace vq::control {

HRESULT ControlObject::get_LastResultCode(SHORT* pVal) {
  return Firewall([&]() -> HRESULT {
    // A null pointer is quietly accepted: nothing is written and the call still succeeds.
    if (pVal == nullptr) return S_OK;
    *pVal = static_cast<SHORT>(resultCode_.load());
    return S_OK;
  });
}

HRESULT ControlObject::put_VQ_ContainerName(BSTR newVal) {
  return Firewall([&]() -> HRESULT {
    switch (SetProcessContainerName(newVal)) {
      case NameWrite::Written:
        return S_OK;
      // Unchanged counts as a failure here, with the same code as TooLong; put_VQ_CSPNAME reports
      // only TooLong and answers S_OK for the rest.
      case NameWrite::Unchanged:
      case NameWrite::TooLong:
        resultCode_ = Number(ResultCode::ArgumentInvalid);
        return S_FALSE;
    }
    // Reached only for a value outside the three cases.
    return S_FALSE;
  });
}

HRESULT ControlObject::put_VQ_CSPNAME(BSTR newVal) {
  return Firewall([&]() -> HRESULT {
    if (SetProcessProviderName(newVal) == NameWrite::TooLong) {
      resultCode_ = Number(ResultCode::ArgumentInvalid);
      return S_FALSE;
    }
    return S_OK;
  });
}

HRESULT ControlObject::VQGetVersion(BSTR* Version) {
  return Firewall([&]() -> HRESULT {
    // The result code is left alone, so LastResultCode still tells of an earlier member call.
    if (Version != nullptr) *Version = ToAutomationString("3.2");
    return S_OK;
  });
}

HRESULT ControlObject::GetTypeInfoCount(UINT* count) {
  // The one description counted here is the one GetTypeInfo serves at index 0.
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

// The type information is made from the member table; one description serves every locale.
HRESULT ControlObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info) {
  if (info == nullptr) return E_POINTER;
  *info = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *info = CreateTypeInfo();
  return *info == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT ControlObject::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // The locale is dropped, so names resolve alike whatever locale the client passes.
  return Firewall([&] { return DispatchGetIDsOfNames(riid, names, count, ids); });
}

HRESULT ControlObject::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT* result, EXCEPINFO*, UINT* argErr) {
  // EXCEPINFO is not passed on: a client learns of a failure from the returned HRESULT and, for a
  // faulty argument, from argErr.
  return Firewall([&] { return DispatchInvoke(this, id, riid, flags, params, result, argErr); });
}

}  // namespace vq::control
