// Fuzzes IDispatch::Invoke's argument handling with generated VARIANT arguments: any dispatch id,
// flags, argument count, named-argument ids and variants (every type a client may send, by value
// or by reference, references to other arguments among them, also to themselves) are coerced and
// handed to the member, or refused with a DISP_E_* or E_INVALIDARG answer. Nothing may crash,
// hang, read outside a variant or leak a string.
//
// The members are a stand-in that answers like the real ones without touching any store, token or
// file, so the run exercises the dispatch layer alone (and stays fast to build).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <iterator>
#include <vector>

#include "control/dispatch.h"
#include "control/interface/ivq_tovrinl.h"
#include "platform/automation/variant.h"

namespace {

BSTR Text() {
  return SysAllocString(u"out");
}

// Every member takes its arguments and gives an output, as the real ones do.
struct StubControl final : IVQ_TovrinL {
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  static HRESULT Out(BSTR* o) {
    if (o != nullptr) *o = Text();
    return S_OK;
  }
  static HRESULT Out(INT* o) {
    if (o != nullptr) *o = -11;
    return S_FALSE;
  }
  static void Touch(BSTR s) {
    if (s != nullptr) (void)SysStringLen(s);
  }
  HRESULT get_LastResultCode(SHORT* p) override {
    if (p != nullptr) *p = 0;
    return S_OK;
  }
  HRESULT VQCSPInternalSignData(INT, BSTR a, BSTR b, BSTR* o) override {
    Touch(a);
    Touch(b);
    return Out(o);
  }
  HRESULT put_VQ_ContainerName(BSTR a) override {
    Touch(a);
    return S_OK;
  }
  HRESULT put_VQ_CSPNAME(BSTR a) override {
    Touch(a);
    return S_OK;
  }
  HRESULT VQPFXSignData(BSTR a, BSTR b, BSTR c, BSTR* o) override {
    Touch(a), Touch(b), Touch(c);
    return Out(o);
  }
  HRESULT VQPFXSignData_Ex(INT, BSTR a, BSTR b, BSTR c, BSTR d, BSTR* o) override {
    Touch(a), Touch(b), Touch(c), Touch(d);
    return Out(o);
  }
  HRESULT VQ_PfxOfIESignData(BSTR a, BSTR* o) override { return Touch(a), Out(o); }
  HRESULT VQCIDSignData(BSTR a, BSTR b, BSTR c, BSTR* o) override {
    Touch(a), Touch(b), Touch(c);
    return Out(o);
  }
  HRESULT VQKEYSignData(BSTR a, BSTR b, BSTR* o) override { return Touch(a), Touch(b), Out(o); }
  HRESULT VQImportPFX(BSTR a, BSTR b, BSTR c, INT* o) override {
    Touch(a), Touch(b), Touch(c);
    return Out(o);
  }
  HRESULT VQReadKeySerial(BSTR* o) override { return Out(o); }
  HRESULT VQModifyKeyPass(BSTR a, BSTR b, INT* o) override { return Touch(a), Touch(b), Out(o); }
  HRESULT VQReadSeal(BSTR* o) override { return Out(o); }
  HRESULT VQWriteSeal(BSTR a, BSTR b, INT* o) override { return Touch(a), Touch(b), Out(o); }
  HRESULT VQGenAndExportKey(BSTR a, BSTR b, UINT, BSTR* o) override {
    return Touch(a), Touch(b), Out(o);
  }
  HRESULT VQImportX509Cert(BSTR a, BSTR b, UINT, INT* o) override {
    return Touch(a), Touch(b), Out(o);
  }
  HRESULT VQImportPFXToReg(BSTR a, BSTR b, INT* o) override { return Touch(a), Touch(b), Out(o); }
  HRESULT VQGetPFXByCID(BSTR a, BSTR* o) override { return Touch(a), Out(o); }
  HRESULT VQGetAllCID(BSTR* o) override { return Out(o); }
  HRESULT VQGetCertInfoFromKey(UINT, BSTR* o) override { return Out(o); }
  HRESULT VQGetCertInfoByCID(BSTR a, BSTR b, BSTR* o) override {
    return Touch(a), Touch(b), Out(o);
  }
  HRESULT VQModifyPFXPass(BSTR a, BSTR b, BSTR c, BSTR* o) override {
    Touch(a), Touch(b), Touch(c);
    return Out(o);
  }
  HRESULT VQModifyPFXPassByCID(BSTR a, BSTR b, BSTR c, INT* o) override {
    Touch(a), Touch(b), Touch(c);
    return Out(o);
  }
  HRESULT VQImportSealToReg(BSTR a, BSTR b, INT* o) override { return Touch(a), Touch(b), Out(o); }
  HRESULT VQGetSealByCID(BSTR a, BSTR* o) override { return Touch(a), Out(o); }
  HRESULT VQDeleteRegKeyByCID(BSTR a, INT* o) override { return Touch(a), Out(o); }
  HRESULT VQGetVersion(BSTR* o) override { return Out(o); }
  HRESULT VQFormatKey(INT* o) override { return Out(o); }
};

struct Input {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t Byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint64_t Bits(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v = (v << 8) | Byte();
    return v;
  }
};

constexpr VARTYPE kTypes[] = {VT_EMPTY, VT_NULL, VT_I2,  VT_I4,  VT_R4,   VT_R8,
                              VT_BSTR,  VT_ERROR, VT_BOOL, VT_VARIANT, VT_I1, VT_UI1,
                              VT_UI2,   VT_UI4, VT_I8,  VT_UI8, VT_INT,  VT_UINT};
constexpr std::size_t kMaxArgs = 8;

// What by-reference arguments point at: values of their own, kept apart from the arguments.
struct Storage {
  std::int64_t integers[kMaxArgs] = {};
  double reals[kMaxArgs] = {};
  BSTR strings[kMaxArgs] = {};
  ~Storage() {
    for (BSTR s : strings) SysFreeString(s);
  }
};

BSTR MakeString(Input& in) {
  const std::size_t units = in.Byte() % 24;
  std::vector<char16_t> text(units);
  for (char16_t& u : text) u = static_cast<char16_t>(in.Bits(2));
  return in.Byte() % 8 == 0 ? nullptr
                            : SysAllocStringLen(text.data(), static_cast<std::uint32_t>(units));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input in{data, size};
  const auto dispid = static_cast<DISPID>(static_cast<std::int8_t>(in.Byte()) % 32);
  const auto flags = static_cast<WORD>(in.Byte() % 16);
  const std::size_t count = in.Byte() % (kMaxArgs + 1);
  const std::size_t named = std::min<std::size_t>(in.Byte() % 4, count);

  VARIANT args[kMaxArgs];
  Storage storage;
  for (std::size_t i = 0; i < count; ++i) {
    VARIANT& v = args[i];
    vq::automation::VariantInit(&v);
    const std::uint8_t kind = in.Byte();
    VARTYPE vt = kTypes[kind % std::size(kTypes)];
    const bool byRef = (kind & 0x80) != 0;
    if (byRef) {
      v.vt = static_cast<VARTYPE>(VT_BYREF | vt);
      switch (vt) {
        case VT_VARIANT:
          v.pvarVal = &args[in.Byte() % count];  // another argument, or itself
          break;
        case VT_BSTR:
          storage.strings[i] = MakeString(in);
          v.pbstrVal = &storage.strings[i];
          break;
        case VT_R4:
        case VT_R8:
          storage.reals[i] = static_cast<double>(static_cast<std::int64_t>(in.Bits(8)));
          v.byref = &storage.reals[i];
          break;
        default:
          storage.integers[i] = static_cast<std::int64_t>(in.Bits(8));
          v.byref = in.Byte() % 16 == 0 ? nullptr : &storage.integers[i];
          break;
      }
    } else if (vt == VT_BSTR) {
      v.vt = VT_BSTR;
      v.bstrVal = MakeString(in);
    } else if (vt == VT_R8 || vt == VT_R4) {
      v.vt = vt;
      std::uint64_t bits = in.Bits(8);
      if (vt == VT_R8) {
        std::memcpy(&v.dblVal, &bits, sizeof v.dblVal);
      } else {
        auto low = static_cast<std::uint32_t>(bits);
        std::memcpy(&v.fltVal, &low, sizeof v.fltVal);
      }
    } else {
      v.vt = vt == VT_VARIANT ? VARTYPE{VT_VARIANT} : vt;  // a by-value VARIANT is no valid type
      v.llVal = static_cast<std::int64_t>(in.Bits(8));
    }
  }
  DISPID namedIds[kMaxArgs] = {};
  for (std::size_t i = 0; i < named; ++i) {
    const std::uint8_t b = in.Byte();
    namedIds[i] = b == 0xFF ? DISPID_PROPERTYPUT : static_cast<DISPID>(static_cast<std::int8_t>(b) % 8);
  }
  DISPPARAMS params{count ? args : nullptr, named ? namedIds : nullptr, static_cast<UINT>(count),
                    static_cast<UINT>(named)};
  // An output passed by reference is overwritten as an [out] parameter is: the string it held is
  // still the caller's to free.
  BSTR before[kMaxArgs];
  std::copy(std::begin(storage.strings), std::end(storage.strings), before);
  VARIANT result;
  vq::automation::VariantInit(&result);
  UINT argErr = 0xFFFF;
  StubControl control;
  const HRESULT hr = vq::control::DispatchInvoke(&control, dispid, IID_NULL, flags, &params,
                                                 in.Byte() % 4 == 0 ? nullptr : &result, &argErr);
  if (FAILED(hr) && argErr != 0xFFFF && argErr >= count) std::abort();
  vq::automation::VariantClear(&result);
  for (std::size_t i = 0; i < count; ++i) {
    if (args[i].vt == VT_BSTR) SysFreeString(args[i].bstrVal);
    if (storage.strings[i] != before[i]) SysFreeString(before[i]);
  }
  return 0;
}
