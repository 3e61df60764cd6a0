#include "control/dispatch.h"

#include <gtest/gtest.h>

#include "control/class_factory.h"
#include "control/control_object.h"
#include "control/interface/guids.h"
#include "control/process_names.h"
#include "platform/automation/variant.h"

namespace vq::control {
namespace {

// A control object reached the way clients reach it: class object, then IDispatch.
class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp_)),
              S_OK);
    factory->Release();
  }
  void TearDown() override {
    if (disp_ != nullptr) disp_->Release();
    ResetProcessNames();
  }

  static VARIANT Str(const char16_t* s) {
    VARIANT v;
    automation::VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = s == nullptr ? nullptr : SysAllocString(s);
    return v;
  }
  static VARIANT Int(LONG i, VARTYPE vt = VT_I4) {
    VARIANT v;
    automation::VariantInit(&v);
    v.vt = vt;
    v.llVal = i;
    return v;
  }

  // Invokes with arguments given first to last.
  HRESULT Call(DISPID id, WORD flags, std::vector<VARIANT> args, VARIANT* result,
               UINT* argErr = nullptr, bool put = false) {
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{reversed.data(), put ? &named : nullptr, static_cast<UINT>(reversed.size()),
                 put ? 1u : 0u};
    HRESULT hr = disp_->Invoke(id, IID_NULL, 0, flags, &p, result, nullptr, argErr);
    for (auto& v : reversed) automation::VariantClear(&v);
    return hr;
  }
  SHORT LastResultCode() {
    VARIANT r;
    automation::VariantInit(&r);
    EXPECT_EQ(Call(1, DISPATCH_PROPERTYGET, {}, &r), S_OK);
    EXPECT_EQ(r.vt, VT_I2);
    return r.iVal;
  }

  IDispatch* disp_ = nullptr;
};

TEST_F(DispatchTest, GetIDsOfNamesIgnoresCaseAndRefusesUnknownNames) {
  std::u16string good = u"vqpfxsigndata", bad = u"VQNoSuchMember";
  LPOLESTR names[] = {good.data()};
  DISPID id = 0;
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, 5);
  names[0] = bad.data();
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(id, DISPID_UNKNOWN);
  EXPECT_EQ(disp_->GetIDsOfNames(IID_IDispatch, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
  // Parameter names map to their positions, the return value last; an unknown one is refused
  // alone.
  std::u16string input = u"inputdata", pass = u"pass", output = u"OutputData", no = u"nope";
  LPOLESTR four[] = {good.data(), pass.data(), input.data(), output.data()};
  DISPID ids[4];
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, four, 4, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);
  EXPECT_EQ(ids[3], 3);
  four[2] = no.data();
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, four, 4, 0, ids), DISP_E_UNKNOWNNAME);
  EXPECT_EQ(ids[0], 5);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], DISPID_UNKNOWN);
  EXPECT_EQ(ids[3], 3);
  // The write-only properties have no parameter name.
  std::u16string put = u"VQ_CSPNAME", newVal = u"newVal";
  LPOLESTR two[] = {put.data(), newVal.data()};
  EXPECT_EQ(disp_->GetIDsOfNames(IID_NULL, two, 2, 0, ids), DISP_E_UNKNOWNNAME);
}

// Named arguments follow the positional ones in rgvarg (rgvarg[0] is the first named one) and go
// to the parameter their DISPID names.
TEST_F(DispatchTest, NamedArguments) {
  VARIANT r;
  automation::VariantInit(&r);
  auto Invoke = [&](DISPID id, std::vector<VARIANT> rgvarg, std::vector<DISPID> named,
                    UINT* argErr = nullptr) {
    DISPPARAMS p{rgvarg.data(), named.data(), static_cast<UINT>(rgvarg.size()),
                 static_cast<UINT>(named.size())};
    HRESULT hr = disp_->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &p, &r, nullptr, argErr);
    for (auto& v : rgvarg) automation::VariantClear(&v);
    return hr;
  };
  // VQPFXSignData_Ex(Type, RandomData, UserName, PFXpath, pass), all named in another order: the
  // text "abc" for Type cannot be coerced, and the fault is reported at its place in rgvarg.
  UINT argErr = 99;
  EXPECT_EQ(Invoke(6, {Str(u"p"), Str(u"f"), Str(u"abc"), Str(u"u"), Str(u"r")}, {4, 3, 0, 2, 1},
                   &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 2u);
  // Type and RandomData by position, the rest named: Type 5 reaches the member, which refuses it.
  EXPECT_EQ(Invoke(6, {Str(u"p"), Str(u"f"), Str(u"u"), Str(u"r"), Int(5)}, {4, 3, 2}), S_OK);
  EXPECT_EQ(LastResultCode(), -1);

  const struct {
    const char* what;
    std::vector<VARIANT> rgvarg;
    std::vector<DISPID> named;
    HRESULT hr;
    UINT argErr;
  } refused[] = {
      {"no such parameter", {Int(1), Str(u"x")}, {7}, DISP_E_PARAMNOTFOUND, 0},
      {"negative id", {Int(1), Str(u"x")}, {-5}, DISP_E_PARAMNOTFOUND, 0},
      {"named twice", {Str(u"a"), Str(u"b"), Int(1)}, {1, 1}, DISP_E_PARAMNOTFOUND, 1},
      {"named and positional", {Int(1), Int(2), Str(u"x")}, {0}, DISP_E_PARAMNOTFOUND, 0},
      {"one left out", {Str(u"x"), Str(u"u")}, {1, 2}, DISP_E_PARAMNOTOPTIONAL, 99},
      {"output not by reference",
       {Str(u"x"), Int(1), Str(u"r"), Str(u"u")},
       {3},
       DISP_E_TYPEMISMATCH,
       0},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    argErr = 99;
    EXPECT_EQ(Invoke(2, c.rgvarg, c.named, &argErr), c.hr);
    EXPECT_EQ(argErr, c.argErr);
  }

  // The output may be named too, by reference.
  BSTR out = nullptr;
  VARIANT ref;
  automation::VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &out;
  EXPECT_EQ(Invoke(27, {ref}, {0}), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string_view(out), u"3.2");
  SysFreeString(out);
  automation::VariantClear(&r);

  // The property read takes no named argument.
  DISPID zero = 0;
  VARIANT v = Int(1);
  DISPPARAMS p{&v, &zero, 1, 1};
  EXPECT_EQ(disp_->Invoke(1, IID_NULL, 0, DISPATCH_PROPERTYGET, &p, &r, nullptr, nullptr),
            DISP_E_NONAMEDARGS);
}

TEST_F(DispatchTest, StandardErrorsAndNothingIsCalled) {
  VARIANT r;
  automation::VariantInit(&r);
  UINT argErr = 99;
  EXPECT_EQ(Call(0, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(29, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(27, DISPATCH_METHOD, {Int(1)}, &r), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(Call(27, DISPATCH_PROPERTYPUT, {}, &r), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(Call(1, DISPATCH_METHOD, {}, &r), DISP_E_MEMBERNOTFOUND);
  // Type 1 of VQCSPInternalSignData cannot come from "abc": the first argument is at
  // position 2 of rgvarg (arguments are stored last first).
  EXPECT_EQ(Call(2, DISPATCH_METHOD, {Str(u"abc"), Str(u"1"), Str(u"u")}, &r, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 2u);
  EXPECT_EQ(Call(20, DISPATCH_METHOD, {Int(-1)}, &r, &argErr), DISP_E_OVERFLOW);
  VARIANT big = Int(0, VT_I8);
  big.llVal = 1LL << 40;
  EXPECT_EQ(Call(2, DISPATCH_METHOD, {big, Str(u"1"), Str(u"u")}, &r), DISP_E_OVERFLOW);
  // The property write needs its named argument.
  EXPECT_EQ(Call(4, DISPATCH_PROPERTYPUT, {Str(u"x")}, &r), DISP_E_PARAMNOTOPTIONAL);
  EXPECT_EQ(LastResultCode(), 0);  // nothing above reached a member
  EXPECT_EQ(ProcessProviderName(), kDefaultProviderName);
}

TEST_F(DispatchTest, CoercesArgumentsAndReturnsValues) {
  VARIANT r;
  automation::VariantInit(&r);
  EXPECT_EQ(Call(27, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &r), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(r.bstrVal), u"3.2");
  automation::VariantClear(&r);
  // A decimal text coerces to the Type parameter; Type 3 is refused by the member itself.
  EXPECT_EQ(Call(2, DISPATCH_METHOD, {Str(u" 3 "), Str(u"1"), Str(u"u")}, &r), S_FALSE);
  EXPECT_EQ(LastResultCode(), -1);
  // The output parameter may also be passed by reference.
  BSTR out = nullptr;
  VARIANT ref;
  automation::VariantInit(&ref);
  ref.vt = VT_BYREF | VT_BSTR;
  ref.pbstrVal = &out;
  DISPPARAMS p{&ref, nullptr, 1, 0};
  EXPECT_EQ(disp_->Invoke(27, IID_NULL, 0, DISPATCH_METHOD, &p, nullptr, nullptr, nullptr), S_OK);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(std::u16string_view(out), u"3.2");
  SysFreeString(out);
}

// A VT_BYREF|VT_VARIANT may point at a variant holding its value; a chain of references (one that
// points at itself among them) is refused as the platform's coercion refuses it, and the member is
// not called.
TEST_F(DispatchTest, NestedByReferenceVariantsAreRefused) {
  VARIANT r;
  automation::VariantInit(&r);
  VARIANT inner = Int(7);
  VARIANT one;
  automation::VariantInit(&one);
  one.vt = VT_BYREF | VT_VARIANT;
  one.pvarVal = &inner;
  VARIANT self;
  automation::VariantInit(&self);
  self.vt = VT_BYREF | VT_VARIANT;
  self.pvarVal = &self;
  VARIANT two;
  automation::VariantInit(&two);
  two.vt = VT_BYREF | VT_VARIANT;
  two.pvarVal = &one;
  LONG number = 1;
  VARIANT refInt;
  automation::VariantInit(&refInt);
  refInt.vt = VT_BYREF | VT_I4;
  refInt.plVal = &number;
  VARIANT toRefInt;
  automation::VariantInit(&toRefInt);
  toRefInt.vt = VT_BYREF | VT_VARIANT;
  toRefInt.pvarVal = &refInt;

  // One level is followed: dwKeySpec 7 reaches the member, which refuses it with a null output.
  UINT argErr = 99;
  EXPECT_EQ(Call(20, DISPATCH_METHOD, {one}, &r, &argErr), S_FALSE);
  EXPECT_EQ(Call(20, DISPATCH_METHOD, {refInt}, &r, &argErr), S_FALSE);
  const struct {
    const char* what;
    DISPID id;
    VARIANT arg;
  } cases[] = {
      {"points at itself, integer", 20, self},
      {"points at itself, string", 18, self},
      {"reference to a reference variant", 20, two},
      {"reference to a by-reference integer", 20, toRefInt},
      {"reference to a by-reference string", 25, toRefInt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    argErr = 99;
    EXPECT_EQ(Call(c.id, DISPATCH_METHOD, {c.arg}, &r, &argErr), E_INVALIDARG);
    EXPECT_EQ(argErr, 0u);
  }
  EXPECT_EQ(LastResultCode(), 0);
}

TEST_F(DispatchTest, ProcessWideNames) {
  VARIANT r;
  automation::VariantInit(&r);
  EXPECT_EQ(Call(3, DISPATCH_PROPERTYPUT, {Str(u"first")}, &r, nullptr, true), S_OK);
  EXPECT_EQ(ProcessContainerName(), "first");
  for (const char16_t* empty : {static_cast<const char16_t*>(nullptr), u""}) {
    EXPECT_EQ(Call(3, DISPATCH_PROPERTYPUT, {Str(empty)}, &r, nullptr, true), S_FALSE);
    EXPECT_EQ(LastResultCode(), -1);
    EXPECT_EQ(ProcessContainerName(), "first");  // an empty name never clears it
  }
  // A name that does not fit its 100 bytes is refused, never cut.
  std::u16string longName(100, u'x');
  EXPECT_EQ(Call(3, DISPATCH_PROPERTYPUT, {Str(longName.c_str())}, &r, nullptr, true), S_FALSE);
  EXPECT_EQ(ProcessContainerName(), "first");
  std::u16string fits(99, u'y');
  EXPECT_EQ(Call(3, DISPATCH_PROPERTYPUT, {Str(fits.c_str())}, &r, nullptr, true), S_OK);
  EXPECT_EQ(ProcessContainerName(), std::string(99, 'y'));

  EXPECT_EQ(Call(4, DISPATCH_PROPERTYPUT, {Str(nullptr)}, &r, nullptr, true), S_OK);
  EXPECT_EQ(ProcessProviderName(), kDefaultProviderName);  // null converts to nothing
  EXPECT_EQ(Call(4, DISPATCH_PROPERTYPUT, {Str(u"")}, &r, nullptr, true), S_OK);
  EXPECT_EQ(ProcessProviderName(), "");
}

}  // namespace
}  // namespace vq::control
