// MemberDispatcher: one control object reached as an automation client reaches it (class object,
// then IDispatch), and one of its methods called by name with string arguments. The dispatch id
// is looked up once, as a script engine caches it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "platform/automation/variant.h"
#include "platform/text/bstr.h"

namespace vq::bench {

class MemberDispatcher {
 public:
  explicit MemberDispatcher(const char16_t* member) {
    IClassFactory* factory = nullptr;
    if (control::GetClassObject(control::CLSID_VQ_TovrinL, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)) != S_OK)
      return;
    factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp_));
    factory->Release();
    if (disp_ == nullptr) return;
    Bstr name(member);
    LPOLESTR names[] = {name.get()};
    if (disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id_) != S_OK) id_ = -1;
  }
  ~MemberDispatcher() {
    if (disp_ != nullptr) disp_->Release();
  }
  MemberDispatcher(const MemberDispatcher&) = delete;
  MemberDispatcher& operator=(const MemberDispatcher&) = delete;

  bool ok() const { return disp_ != nullptr && id_ >= 0; }

  // The method with these string arguments, in parameter order: the integer it answered (its
  // iSuccess), or none when it did not answer S_OK with one.
  std::optional<int> CallForInt(const std::vector<std::u16string>& texts) {
    std::optional<int> answer;
    Call(texts, [&answer](const VARIANT& result) {
      if (result.vt == VT_I4) answer = result.lVal;
      if (result.vt == VT_INT) answer = result.intVal;
    });
    return answer;
  }

  // The method with these string arguments, in parameter order: true when it answered S_OK with
  // a non-empty string.
  bool CallForText(const std::vector<std::u16string>& texts) {
    bool answered = false;
    Call(texts, [&answered](const VARIANT& result) {
      answered = result.vt == VT_BSTR && SysStringLen(result.bstrVal) > 0;
    });
    return answered;
  }

 private:
  // Invokes the method with these string arguments, in parameter order, and hands the result to
  // `read` when it answered S_OK.
  template <typename Read>
  void Call(const std::vector<std::u16string>& texts, Read read) {
    std::vector<VARIANT> args(texts.size());  // DISPPARAMS take the last argument first
    for (std::size_t i = 0; i < texts.size(); ++i) {
      automation::VariantInit(&args[i]);
      args[i].vt = VT_BSTR;
      args[i].bstrVal = SysAllocString(texts[texts.size() - 1 - i].c_str());
    }
    DISPPARAMS params{args.data(), nullptr, static_cast<UINT>(args.size()), 0};
    VARIANT result;
    automation::VariantInit(&result);
    const HRESULT hr =
        disp_->Invoke(id_, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    if (hr == S_OK) read(result);
    automation::VariantClear(&result);
    for (auto& a : args) automation::VariantClear(&a);
  }

  IDispatch* disp_ = nullptr;
  DISPID id_ = -1;
};

}  // namespace vq::bench
