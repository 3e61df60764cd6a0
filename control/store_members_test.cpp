// The store members test their text arguments for emptiness by byte length: a string whose first
// unit is a zero, or a one-byte string, is not empty, converts to nothing, and goes on to the step
// that needs it.
#include <gtest/gtest.h>

#include <functional>

#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "control/interface/ivq_tovrinl.h"
#include "store/testing/store_fixture.h"

namespace vq::control {
namespace {

class StoreMembersTest : public store::testing::StoreTest {
 protected:
  void SetUp() override {
    IClassFactory* f = nullptr;
    ASSERT_EQ(GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IVQ_TovrinL, reinterpret_cast<void**>(&p)), S_OK);
    f->Release();
  }
  void TearDown() override { p->Release(); }
  SHORT Code() {
    SHORT s = 99;
    p->get_LastResultCode(&s);
    return s;
  }
  IVQ_TovrinL* p = nullptr;
};

TEST_F(StoreMembersTest, EmptyByBytesOnlyWhenTheByteLengthIsZero) {
  Configure(R"(["yes"])");
  const std::string pfxText = PfxText("e", Subject("/CN=Holder"));
  Bstr pfx(std::u16string_view(std::u16string(pfxText.begin(), pfxText.end()))),
      pass(std::u16string_view(u"pass")), cid(std::u16string_view(u"Holder"));
  INT code = 0;
  ASSERT_EQ(p->VQImportPFXToReg(pfx.get(), pass.get(), &code), S_OK);
  ASSERT_EQ(code, 0);

  struct Form {
    const char* what;
    std::function<Bstr()> make;
  };
  const Form forms[] = {
      {"first unit zero", [] { return Bstr(std::u16string_view(u"\0abc", 4)); }},
      {"one byte", [] { return Bstr::Adopt(SysAllocStringByteLen("a", 1)); }},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.what);
    Bstr nothing = form.make();
    ASSERT_NE(SysStringByteLen(nothing.get()), 0u);
    const struct {
      const char* member;
      std::function<HRESULT(INT*)> call;
      INT code;
    } cases[] = {
        {"VQImportPFXToReg",
         [&](INT* o) { return p->VQImportPFXToReg(nothing.get(), pass.get(), o); }, -20},
        {"VQModifyPFXPassByCID",
         [&](INT* o) { return p->VQModifyPFXPassByCID(nothing.get(), pass.get(), pass.get(), o); },
         -29},
        {"VQImportSealToReg",
         [&](INT* o) { return p->VQImportSealToReg(nothing.get(), pass.get(), o); }, -31},
        {"VQDeleteRegKeyByCID", [&](INT* o) { return p->VQDeleteRegKeyByCID(nothing.get(), o); },
         -32},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.member);
      INT out = 12345;
      EXPECT_EQ(c.call(&out), S_FALSE);
      EXPECT_EQ(out, c.code);
    }
    BSTR text = reinterpret_cast<BSTR>(0x1);
    EXPECT_EQ(p->VQModifyPFXPass(nothing.get(), pass.get(), pass.get(), &text), S_FALSE);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(Code(), -20);

    // A seal text that converts to nothing is stored as an empty seal (the first store asks
    // nothing, the second is confirmed by the scripted "yes").
    Configure(R"(["yes"])");
    EXPECT_EQ(p->VQImportSealToReg(cid.get(), nothing.get(), &code), S_OK);
    EXPECT_EQ(code, 0);
    BSTR seal = nullptr;
    ASSERT_EQ(p->VQGetSealByCID(cid.get(), &seal), S_OK);
    EXPECT_EQ(SysStringLen(seal), 0u);
    SysFreeString(seal);
  }
  // The record is still there with its PFX.
  BSTR stored = nullptr;
  ASSERT_EQ(p->VQGetPFXByCID(cid.get(), &stored), S_OK);
  EXPECT_EQ(SysStringLen(stored), pfxText.size());
  SysFreeString(stored);
}

// Named arguments reach the parameter they name: the seal text given before the CID by name is
// stored under that CID.
TEST_F(StoreMembersTest, NamedArgumentsThroughIDispatch) {
  const std::string pfxText = PfxText("n", Subject("/CN=Named"));
  Bstr pfx(std::u16string_view(std::u16string(pfxText.begin(), pfxText.end()))),
      pass(std::u16string_view(u"pass"));
  INT code = 0;
  ASSERT_EQ(p->VQImportPFXToReg(pfx.get(), pass.get(), &code), S_OK);
  IDispatch* disp = nullptr;
  ASSERT_EQ(p->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&disp)), S_OK);
  std::u16string member = u"VQImportSealToReg", seal = u"strSealData", cid = u"strCID";
  LPOLESTR names[] = {member.data(), seal.data(), cid.data()};
  DISPID ids[3] = {};
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 3, 0, ids), S_OK);
  VARIANT args[2];
  for (VARIANT& v : args) {
    v = {};
    v.vt = VT_BSTR;
  }
  args[0].bstrVal = SysAllocString(u"the seal");
  args[1].bstrVal = SysAllocString(u"Named");
  DISPPARAMS params{args, &ids[1], 2, 2};
  VARIANT result{};
  EXPECT_EQ(disp->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(result.vt, VT_I4);
  EXPECT_EQ(result.lVal, 0);
  for (VARIANT& v : args) SysFreeString(v.bstrVal);
  disp->Release();
  Bstr named(std::u16string_view(u"Named"));
  BSTR stored = nullptr;
  ASSERT_EQ(p->VQGetSealByCID(named.get(), &stored), S_OK);
  EXPECT_EQ(std::u16string_view(stored), u"the seal");
  SysFreeString(stored);
}

}  // namespace
}  // namespace vq::control
