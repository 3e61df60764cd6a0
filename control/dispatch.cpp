#include "control/dispatch.h"

#include <array>

#include "control/interface/member_table.h"
#include "control/member_purpose.h"
#include "platform/automation/variant.h"
#include "platform/dialog/caller_context.h"

namespace vq::control {
namespace {

constexpr std::size_t kMaxInputs = 5;

// Holds the coerced arguments of one call; owns the strings that coercion made.
struct Arguments {
  std::array<Argument, kMaxInputs> values{};
  std::array<BSTR, kMaxInputs> owned{};
  ~Arguments() {
    for (BSTR s : owned) SysFreeString(s);
  }
};

HRESULT Coerce(const VARIANT& v, ParamKind kind, Argument& arg, BSTR& owned) {
  switch (kind) {
    case ParamKind::I2: {
      SHORT s = 0;
      HRESULT hr = automation::CoerceToI2(v, &s);
      arg.integer = s;
      return hr;
    }
    case ParamKind::Int:
      return automation::CoerceToI4(v, &arg.integer);
    case ParamKind::UI4: {
      ULONG u = 0;
      HRESULT hr = automation::CoerceToUI4(v, &u);
      arg.integer = static_cast<LONG>(u);
      return hr;
    }
    case ParamKind::Bstr: {
      HRESULT hr = automation::CoerceToBstr(v, &owned);
      arg.text = owned;
      return hr;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// The by-reference output variant a client may pass in place of the return value.
bool IsOutputReference(const VARIANT& v, ParamKind kind) {
  if ((v.vt & VT_BYREF) == 0 || v.byref == nullptr) return false;
  const VARTYPE t = v.vt & VT_TYPEMASK;
  switch (kind) {
    case ParamKind::Bstr:
      return t == VT_BSTR;
    case ParamKind::Int:
      return t == VT_I4 || t == VT_INT;
    case ParamKind::I2:
      return t == VT_I2;
    case ParamKind::UI4:
      return t == VT_UI4;
  }
  return false;
}

void StoreOutput(const MemberInfo& m, Output& out, VARIANT* result, VARIANT* outRef) {
  if (!m.output) return;
  if (outRef != nullptr) {
    switch (*m.output) {
      case ParamKind::Bstr:
        *outRef->pbstrVal = out.text;
        out.text = nullptr;
        break;
      case ParamKind::Int:
        *outRef->pintVal = out.i4;
        break;
      case ParamKind::I2:
        *outRef->piVal = out.i2;
        break;
      case ParamKind::UI4:
        *outRef->puintVal = static_cast<UINT>(out.i4);
        break;
    }
  }
  if (result == nullptr) {
    SysFreeString(out.text);
    out.text = nullptr;
    return;
  }
  automation::VariantClear(result);
  switch (*m.output) {
    case ParamKind::Bstr:
      result->vt = VT_BSTR;
      result->bstrVal = out.text;
      out.text = nullptr;
      break;
    case ParamKind::Int:
      result->vt = VT_I4;
      result->lVal = out.i4;
      break;
    case ParamKind::I2:
      result->vt = VT_I2;
      result->iVal = out.i2;
      break;
    case ParamKind::UI4:
      result->vt = VT_UI4;
      result->ulVal = static_cast<ULONG>(out.i4);
      break;
  }
}

}  // namespace

HRESULT DispatchGetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, DISPID* ids) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (names == nullptr || ids == nullptr) return E_POINTER;
  if (count == 0) return E_INVALIDARG;
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
  std::u16string_view name(names[0]);
  const MemberInfo* m = FindMember(name);
  if (m == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = m->dispid;
  return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
}

HRESULT DispatchInvoke(IVQ_TovrinL* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MemberInfo* m = FindMember(id);
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  if (params == nullptr) params = &none;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;

  switch (m->kind) {
    case MemberKind::PropertyPut:
      if ((flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) == 0)
        return DISP_E_MEMBERNOTFOUND;
      if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return params->cNamedArgs == 0 ? DISP_E_PARAMNOTOPTIONAL : DISP_E_NONAMEDARGS;
      break;
    case MemberKind::PropertyGet:
      if ((flags & DISPATCH_PROPERTYGET) == 0) return DISP_E_MEMBERNOTFOUND;
      if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
      break;
    case MemberKind::Method:
      if ((flags & DISPATCH_METHOD) == 0) return DISP_E_MEMBERNOTFOUND;
      if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
      break;
  }

  const std::size_t inputs = m->inputs.size();
  VARIANT* outRef = nullptr;
  if (params->cArgs == inputs + 1 && m->output && m->kind != MemberKind::PropertyPut &&
      IsOutputReference(params->rgvarg[0], *m->output)) {
    outRef = &params->rgvarg[0];
  } else if (params->cArgs != inputs) {
    return DISP_E_BADPARAMCOUNT;
  }

  Arguments args;
  for (std::size_t i = 0; i < inputs; ++i) {
    // rgvarg holds the arguments last first.
    const UINT position = params->cArgs - 1 - static_cast<UINT>(i);
    HRESULT hr = Coerce(params->rgvarg[position], m->inputs[i], args.values[i], args.owned[i]);
    if (FAILED(hr)) {
      if (argErr != nullptr) *argErr = position;
      return hr;
    }
  }

  Output out;
  const dialog::ScopedPurpose purpose(MemberPurpose(*m, args.values.data()));
  HRESULT hr = m->invoke(object, args.values.data(), out);
  StoreOutput(*m, out, result, outRef);
  SysFreeString(out.text);
  return hr;
}

}  // namespace vq::control
