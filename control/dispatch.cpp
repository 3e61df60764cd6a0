/*
 * Lets late-bound clients call the control by name or number, driven by the member table.
 * DispatchGetIDsOfNames turns names into ids. DispatchInvoke finds the member, checks the call
 * flags against its kind, maps the client's arguments to inputs with BindArguments, coerces them
 * and calls the member; StoreOutput then moves the output to the client. The binding step settles
 * each input's position before the coercion loop reads rgvarg, and the coerced strings live until
 * the call returns.
 */
#include "control/dispatch.h"

#include <array>
#include <optional>

#include "control/interface/member_table.h"
#include "control/member_purpose.h"
#include "platform/automation/variant.h"
#include "platform/dialog/caller_context.h"

namespace vq::control {
namespace {

// Sizes the arrays below, which are indexed by a member's input count without a further check.
// VQPFXSignData_Ex uses all five, so a member with a sixth input needs a larger value here.
constexpr std::size_t kMaxInputs = 5;

// Holds the coerced arguments of one call; owns the strings that coercion made.
struct Arguments {
  std::array<Argument, kMaxInputs> values{};
  // Entries start null, and SysFreeString accepts null, so the destructor can walk the whole array
  // however far coercion got. A copy of this struct would free the strings twice.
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
      // Keeps the bit pattern: 0xFFFFFFFF is carried as -1, and StoreOutput casts the other way
      // for unsigned outputs.
      arg.integer = static_cast<LONG>(u);
      return hr;
    }
    case ParamKind::Bstr: {
      if (v.vt == VT_BSTR) {
        // Lent as it is: members only read their string inputs, and the caller's string lives
        // until Invoke returns. Other kinds are converted into a string of the call's own.
        arg.text = v.bstrVal;
        return S_OK;
      }
      HRESULT hr = automation::CoerceToBstr(v, &owned);
      arg.text = owned;
      return hr;
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// The by-reference output variant a client may pass in place of the return value.
bool IsOutputReference(const VARIANT& v, ParamKind kind) {
  // The type must match as well as the flag: VT_BYREF with VT_BSTR fits a Bstr output, while
  // VT_BYREF with VT_VARIANT is refused.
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

// Moves the output to the by-reference argument, the result, or both. A number is written to both;
// a string can have one owner, so when outRef takes it, result becomes a VT_BSTR holding null.
void StoreOutput(const MemberInfo& m, Output& out, VARIANT* result, VARIANT* outRef) {
  if (!m.output) return;
  if (outRef != nullptr) {
    switch (*m.output) {
      case ParamKind::Bstr:
        *outRef->pbstrVal = out.text;
        // Ownership has passed to the client; without this the string would be freed again by the
        // caller of this function.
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
  // Frees whatever result held before, so it has to be an initialised VARIANT.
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
  // Filled in advance so that each name that is not found keeps DISPID_UNKNOWN, even when the
  // function returns early.
  for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
  if (names[0] == nullptr) return DISP_E_UNKNOWNNAME;
  const MemberInfo* m = FindMember(std::u16string_view(names[0]));
  if (m == nullptr) return DISP_E_UNKNOWNNAME;
  ids[0] = m->dispid;
  HRESULT hr = S_OK;
  // One unknown parameter does not stop the loop. With a known member, a known parameter and an
  // unknown one, the first two ids are filled, the third stays DISPID_UNKNOWN, and the call
  // returns DISP_E_UNKNOWNNAME.
  for (UINT i = 1; i < count; ++i) {
    std::optional<DISPID> param;
    if (names[i] != nullptr) param = FindParameter(*m, std::u16string_view(names[i]));
    if (param) {
      ids[i] = *param;
    } else {
      hr = DISP_E_UNKNOWNNAME;
    }
  }
  return hr;
}

namespace {

// Which argument variant goes to each input of a method, and the by-reference output if the
// client passed one: positional arguments first (rgvarg holds them last first, after the named
// ones), then named arguments by their parameter's position. On failure `argErr` is the index in
// rgvarg of the argument at fault, where there is one.
struct Binding {
  std::array<UINT, kMaxInputs> position{};
  VARIANT* outRef = nullptr;
};
HRESULT BindArguments(const MemberInfo& m, DISPPARAMS& params, Binding& b, UINT* argErr) {
  const std::size_t inputs = m.inputs.size();
  const bool hasOutput = m.output && m.kind != MemberKind::PropertyPut;
  // A property put carries its value as a named argument, DISPID_PROPERTYPUT. Counting no named
  // arguments for it makes that value bind as the first positional one.
  const UINT named = m.kind == MemberKind::Method ? params.cNamedArgs : 0;
  if (named > params.cArgs) return E_INVALIDARG;
  const UINT positional = params.cArgs - named;
  std::array<bool, kMaxInputs> bound{};
  if (positional > inputs) {
    // One more than the inputs: the output itself, by reference, in place of the return value.
    VARIANT& last = params.rgvarg[named];
    if (positional != inputs + 1 || !hasOutput || !IsOutputReference(last, *m.output))
      return DISP_E_BADPARAMCOUNT;
    b.outRef = &last;
  }
  for (UINT j = 0; j < positional && j < inputs; ++j) {
    // With two inputs and three unnamed arguments, input 0 reads index 2, input 1 reads index 1,
    // and index 0 is the output reference.
    b.position[j] = params.cArgs - 1 - j;
    bound[j] = true;
  }
  if (named == 0) return positional < inputs ? DISP_E_BADPARAMCOUNT : S_OK;
  for (UINT i = 0; i < named; ++i) {
    const DISPID id = params.rgdispidNamedArgs[i];
    // The output is numbered just after the inputs: with three inputs (0 to 2) a named output has
    // id 3.
    const bool isOutput = hasOutput && id == static_cast<DISPID>(inputs);
    // The range tests come first because the id then indexes bound. An input or output that was
    // already supplied, by position or by name, is refused as well.
    if (id < 0 || (static_cast<std::size_t>(id) >= inputs && !isOutput) ||
        (isOutput ? b.outRef != nullptr : bound[static_cast<std::size_t>(id)])) {
      if (argErr != nullptr) *argErr = i;
      return DISP_E_PARAMNOTFOUND;
    }
    if (isOutput) {
      if (!IsOutputReference(params.rgvarg[i], *m.output)) {
        if (argErr != nullptr) *argErr = i;
        return DISP_E_TYPEMISMATCH;
      }
      b.outRef = &params.rgvarg[i];
      continue;
    }
    b.position[static_cast<std::size_t>(id)] = i;
    bound[static_cast<std::size_t>(id)] = true;
  }
  // Named arguments may come in any order and leave gaps, so completeness can be checked only
  // after they are all placed.
  for (std::size_t j = 0; j < inputs; ++j) {
    if (!bound[j]) return DISP_E_PARAMNOTOPTIONAL;
  }
  return S_OK;
}

}  // namespace

HRESULT DispatchInvoke(IVQ_TovrinL* object, DISPID id, REFIID riid, WORD flags, DISPPARAMS* params,
                       VARIANT* result, UINT* argErr) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  const MemberInfo* m = FindMember(id);
  if (m == nullptr) return DISP_E_MEMBERNOTFOUND;
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  // A null params is treated as a call without arguments, so the code below can dereference it
  // freely.
  if (params == nullptr) params = &none;
  if (params->cArgs > 0 && params->rgvarg == nullptr) return E_INVALIDARG;
  if (params->cNamedArgs > 0 && params->rgdispidNamedArgs == nullptr) return E_INVALIDARG;

  switch (m->kind) {
    case MemberKind::PropertyPut:
      // Flags are tested by bit, so a client may combine several kinds in one call as long as the
      // member's own kind is among them.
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
      break;
  }

  Binding binding;
  if (HRESULT hr = BindArguments(*m, *params, binding, argErr); FAILED(hr)) return hr;

  // Declared before the member call and destroyed after it, so converted strings stay valid while
  // the member reads them.
  Arguments args;
  for (std::size_t i = 0; i < m->inputs.size(); ++i) {
    const UINT position = binding.position[i];
    HRESULT hr = Coerce(params->rgvarg[position], m->inputs[i], args.values[i], args.owned[i]);
    if (FAILED(hr)) {
      // Reports the index in rgvarg, not the input number; the two differ because of the reversed
      // order.
      if (argErr != nullptr) *argErr = position;
      return hr;
    }
  }

  Output out;
  // Built from the coerced values, so it must follow the loop, and kept as a named local so that
  // its scope covers the member call.
  const dialog::ScopedPurpose purpose(MemberPurpose(*m, args.values.data()));
  HRESULT hr = m->invoke(object, args.values.data(), out);
  // Runs whatever hr is, so a member that returned S_FALSE still delivers its output.
  StoreOutput(*m, out, result, binding.outRef);
  // Frees a string StoreOutput did not hand over, as for a member with no output; otherwise the
  // pointer is already null.
  SysFreeString(out.text);
  return hr;
}

}  // namespace vq::control
