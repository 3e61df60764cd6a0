/*
 * Turns JSON requests into IDispatch calls on one control object and the results back into JSON.
 * Open loads or shares the module, gets its class factory and hands the new object to a
 * DispatchSession. Handle checks the request against the member table, builds the VARIANTs,
 * invokes the member and then reads the last result code with a second call. A request that is
 * refused gives an "error" object, while other failures of the call are reported in "hresult".
 */
#include "apps/client/session_engine.h"

#include <cstring>
#include <limits>
#include <mutex>

#include "apps/client/module_loader.h"
#include "control/interface/guids.h"
#include "control/interface/member_table.h"
#include "platform/common/secret.h"
#include "platform/text/local_text.h"
#include "platform/text/translation.h"

namespace vq::client {
namespace {

using control::MemberInfo;
using control::MemberKind;
using control::ParamKind;
using nlohmann::json;

json Error(std::string message) {
  return json{{"error", std::move(message)}};
}

// With two inputs named a and b this gives "NAME takes 2 arguments (a, b)"; without names the
// parentheses are left out.
std::string DescribeParams(const MemberInfo& m) {
  std::string names(m.paramNames);
  if (m.kind == MemberKind::PropertyPut) names = "value";
  return std::string(m.name) + " takes " + std::to_string(m.inputs.size()) + " argument" +
         (m.inputs.size() == 1 ? "" : "s") + (names.empty() ? "" : " (" + names + ")");
}

// The variants of one call, owning their strings.
struct CallArguments {
  std::vector<VARIANT> variants;  // in DISPPARAMS order: last argument first
  // Runs on every way out of Handle, also when a later argument is refused halfway. Slots not yet
  // filled are zero from resize (VT_EMPTY) and are skipped.
  ~CallArguments() {
    for (VARIANT& v : variants)
      if (v.vt == VT_BSTR) SysFreeString(v.bstrVal);
  }
};

class DispatchSession final : public SessionEngine {
 public:
  // Takes over the caller's reference without AddRef; the destructor's one Release balances it.
  DispatchSession(std::shared_ptr<LoadedModule> module, IDispatch* dispatch)
      : module_(std::move(module)), dispatch_(dispatch) {}
  ~DispatchSession() override {
    if (dispatch_ != nullptr) dispatch_->Release();
  }

  void SetCallerOrigin(const std::string& originUtf8) override {
    if (module_->setCallerOrigin != nullptr) module_->setCallerOrigin(originUtf8.c_str());
  }

  json Handle(const json& request) override {
    if (!request.is_object())
      return Error(R"(a request is a JSON object {"member": NAME, "args": [...]})");
    auto member = request.find("member");
    if (member == request.end() || !member->is_string())
      return Error("\"member\" must be a string");
    const std::string name = member->get<std::string>();
    // The name goes to GetIDsOfNames as a zero-terminated string: "VQGetVersion\u0000x" would
    // otherwise call VQGetVersion.
    if (name.find('\0') != std::string::npos)
      return Error("unknown member: the name contains a zero character");
    // Not copied: the arguments may be passwords, and the caller wipes the one copy it has.
    static const json kNoArguments = json::array();
    // A request without "args" counts as one with an empty list.
    const json* argsPointer = &kNoArguments;
    if (auto a = request.find("args"); a != request.end()) {
      if (!a->is_array()) return Error("\"args\" must be an array");
      argsPointer = &*a;
    }
    const json& args = *argsPointer;

    // The member's dispatch id, asked of the object as any automation client asks.
    std::u16string wideName = text::Utf8ToWide(name);
    LPOLESTR names[] = {wideName.data()};
    DISPID dispid = DISPID_UNKNOWN;
    if (FAILED(dispatch_->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid)))
      return Error("unknown member: " + name);
    // Looked up by the id the object answered, not by the text sent, so the answer carries the
    // table's spelling of the name.
    const MemberInfo* info = control::FindMember(dispid);
    if (info == nullptr) return Error("unknown member: " + name);
    // The loop below indexes info->inputs by argument position and relies on the two counts being
    // equal.
    if (args.size() != info->inputs.size())
      return Error(DescribeParams(*info) + ", got " + std::to_string(args.size()));

    CallArguments call;
    call.variants.resize(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
      // Of three arguments, args[0] goes to variants[2] and args[2] to variants[0].
      VARIANT& v = call.variants[args.size() - 1 - i];
      std::memset(&v, 0, sizeof v);
      const json& a = args[i];
      const ParamKind kind = info->inputs[i];
      const std::string position = "argument " + std::to_string(i + 1) + " of " + info->name.data();
      if (kind == ParamKind::Bstr) {
        // Null and "" stay distinct: null becomes a VT_BSTR with a null pointer, "" an allocated
        // string of length 0.
        if (a.is_null()) {
          v.vt = VT_BSTR;
          v.bstrVal = nullptr;
        } else if (a.is_string()) {
          std::u16string w = text::Utf8ToWide(a.get_ref<const std::string&>());
          v.vt = VT_BSTR;
          v.bstrVal = SysAllocStringLen(w.data(), static_cast<std::uint32_t>(w.size()));
          // Arguments may be passwords or PINs: no copy outlives the call (BSTRs are wiped when
          // they are freed).
          WipeMemory(w.data(), w.size() * sizeof(char16_t));
        } else {
          return Error(position + " must be a string or null");
        }
      } else {
        // Fractions and booleans are refused here, and so is 2.0, which JSON reads as a
        // floating-point number.
        if (!a.is_number_integer()) return Error(position + " must be an integer");
        v.vt = VT_I8;
        // Values above the signed 64-bit maximum are clamped to it. A plain cast would turn
        // 18446744073709551615 into -1, which could pass as a valid argument.
        v.llVal = a.is_number_unsigned()
                      ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                            a.get<std::uint64_t>(), std::numeric_limits<std::int64_t>::max()))
                      : a.get<std::int64_t>();
      }
    }

    // Automation expects the new value of a property write as a named argument with this id; putId
    // must live until Invoke returns, because params only points to it.
    DISPID putId = DISPID_PROPERTYPUT;
    DISPPARAMS params{call.variants.data(), nullptr, static_cast<UINT>(call.variants.size()), 0};
    WORD flags = DISPATCH_METHOD;
    if (info->kind == MemberKind::PropertyPut) {
      flags = DISPATCH_PROPERTYPUT;
      params.rgdispidNamedArgs = &putId;
      params.cNamedArgs = 1;
    } else if (info->kind == MemberKind::PropertyGet) {
      flags = DISPATCH_PROPERTYGET;
    }
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    UINT argErr = 0;
    HRESULT hr = dispatch_->Invoke(dispid, IID_NULL, 0, flags, &params, &result, nullptr, &argErr);
    if (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_OVERFLOW) {
      // argErr is an index into the reversed array: with three arguments, 2 means argument 1 and 0
      // means argument 3.
      return Error("argument " + std::to_string(args.size() - argErr) + " of " +
                   std::string(info->name) + " has the wrong type or is out of range");
    }
    if (hr == DISP_E_BADPARAMCOUNT || hr == DISP_E_MEMBERNOTFOUND || hr == DISP_E_UNKNOWNNAME)
      return Error(DescribeParams(*info));

    json answer{{"member", std::string(info->name)}, {"hresult", hr}};
    if (info->output) answer["value"] = ResultValue(result);
    // The caller of Invoke owns the result string. It is freed only after ResultValue has made its
    // UTF-8 copy.
    if (result.vt == VT_BSTR) SysFreeString(result.bstrVal);
    answer["lastResultCode"] = ReadLastResultCode();
    return answer;
  }

 private:
  // Takes the length from the BSTR itself, so a zero character inside the text does not cut it
  // short. A type not listed here becomes null.
  static json ResultValue(const VARIANT& v) {
    switch (v.vt) {
      case VT_BSTR:
        if (v.bstrVal == nullptr) return nullptr;
        return text::WideToUtf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal)));
      case VT_I2:
        return v.iVal;
      case VT_I4:
        return v.lVal;
      case VT_INT:
        return v.intVal;
      case VT_UI4:
        return v.ulVal;
      default:
        return nullptr;
    }
  }

  // 0 also stands for a read that failed or gave another type, so it cannot be told apart from a
  // real 0.
  int ReadLastResultCode() {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    VARIANT result;
    std::memset(&result, 0, sizeof result);
    if (FAILED(dispatch_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                                 nullptr)))
      return 0;
    return result.vt == VT_I2 ? result.iVal : 0;
  }

  std::shared_ptr<LoadedModule> module_;  // outlives the object: declared first, released last
  IDispatch* dispatch_ = nullptr;
};

}  // namespace

std::unique_ptr<SessionEngine> SessionEngine::Open(std::string* error) {
  static std::mutex mutex;
  // Weak, so this variable does not keep the module loaded. Once the last session is gone, lock()
  // gives null and the next Open searches and loads again; the mutex keeps two threads from
  // loading at once.
  static std::weak_ptr<LoadedModule> shared;  // one load of the module per process
  std::shared_ptr<LoadedModule> module;
  {
    std::lock_guard lock(mutex);
    module = shared.lock();
    if (!module) {
      module = LoadedModule::Load(FindModule(), error);
      if (!module) return nullptr;
      shared = module;
    }
  }
  IClassFactory* factory = nullptr;
  HRESULT hr = module->getClassObject(control::CLSID_VQ_TovrinL, IID_IClassFactory,
                                      reinterpret_cast<void**>(&factory));
  if (FAILED(hr) || factory == nullptr) {
    if (error != nullptr) *error = text::Tr("the module has no class object for VQ_TovrinL");
    return nullptr;
  }
  IDispatch* dispatch = nullptr;
  hr = factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&dispatch));
  // Released whether or not CreateInstance succeeded; the factory is not needed after this.
  factory->Release();
  if (FAILED(hr) || dispatch == nullptr) {
    if (error != nullptr) *error = text::Tr("the class object could not create a control");
    return nullptr;
  }
  return std::make_unique<DispatchSession>(std::move(module), dispatch);
}

}  // namespace vq::client
