// The argument tests, codes and statuses of the members, called through the function table.
// These cases end before any file, store, token or device is touched.
#include <gtest/gtest.h>

#include <functional>

#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "control/interface/ivq_tovrinl.h"
#include "control/module_state.h"
#include "control/process_names.h"
#include "platform/settings/settings.h"

namespace vq::control {
namespace {

// Owns one control object for a test: made through the class factory and released when the scope
// ends, so that no live object stays in the module's count for later cases.
struct Control {
  IVQ_TovrinL* p = nullptr;
  Control() {
    IClassFactory* f = nullptr;
    GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, reinterpret_cast<void**>(&f));
    f->CreateInstance(nullptr, IID_IVQ_TovrinL, reinterpret_cast<void**>(&p));
    f->Release();
  }
  ~Control() { p->Release(); }
  SHORT Code() {
    // 99 is none of the codes expected here, so a getter that writes nothing makes the comparison
    // fail.
    SHORT s = 99;
    p->get_LastResultCode(&s);
    return s;
  }
};

// A non-null value that is no real string: finding it afterwards proves that a member left its
// output alone. It must never be read or freed.
const BSTR kSentinel = reinterpret_cast<BSTR>(0x1);

TEST(Members, NewObjectAndVersion) {
  Control c;
  EXPECT_EQ(c.Code(), 0);
  BSTR v = nullptr;
  EXPECT_EQ(c.p->VQGetVersion(&v), S_OK);
  EXPECT_EQ(std::u16string_view(v), u"3.2");
  SysFreeString(v);
}

// Each row fixes status, code and output together, since the members differ: the CSP rows give
// S_FALSE and -1, the PFX and IE rows S_OK and -1, the CID and KEY rows S_OK and -11. Only the
// CID, KEY and VQModifyPFXPass rows expect the output to be set to null.
TEST(Members, SigningArgumentTestsInParameterOrder) {
  // `zero` has length 1 but holds only a zero unit, so a test by length alone would take it as
  // present; the rows expect it to count as empty.
  Bstr text(std::u16string_view(u"abc")), empty(std::u16string_view(u"")),
      zero(std::u16string_view(u"\0", 1));
  struct Case {
    const char* what;
    std::function<HRESULT(IVQ_TovrinL*, BSTR*)> call;
    HRESULT status;
    SHORT code;
    bool outputUntouched;  // else set to null
  } cases[] = {
      {"CSP Type 0",
       [&](auto* p, BSTR* o) { return p->VQCSPInternalSignData(0, text.get(), text.get(), o); },
       S_FALSE, -1, true},
      {"CSP Type 3",
       [&](auto* p, BSTR* o) { return p->VQCSPInternalSignData(3, text.get(), text.get(), o); },
       S_FALSE, -1, true},
      {"CSP random empty",
       [&](auto* p, BSTR* o) { return p->VQCSPInternalSignData(2, nullptr, text.get(), o); },
       S_FALSE, -1, true},
      {"CSP Type 1 no user",
       [&](auto* p, BSTR* o) { return p->VQCSPInternalSignData(1, text.get(), zero.get(), o); },
       S_FALSE, -1, true},
      {"PFX input empty",
       [&](auto* p, BSTR* o) { return p->VQPFXSignData(empty.get(), text.get(), text.get(), o); },
       S_OK, -1, true},
      {"PFX pass zero unit",
       [&](auto* p, BSTR* o) { return p->VQPFXSignData(text.get(), text.get(), zero.get(), o); },
       S_OK, -1, true},
      {"PFX_Ex Type 1 no user",
       [&](auto* p, BSTR* o) {
         return p->VQPFXSignData_Ex(1, text.get(), nullptr, text.get(), text.get(), o);
       },
       S_OK, -1, true},
      {"PFX_Ex path empty",
       [&](auto* p, BSTR* o) {
         return p->VQPFXSignData_Ex(2, text.get(), nullptr, nullptr, text.get(), o);
       },
       S_OK, -1, true},
      {"PFX_Ex Type 5",
       [&](auto* p, BSTR* o) {
         return p->VQPFXSignData_Ex(5, text.get(), text.get(), text.get(), text.get(), o);
       },
       S_OK, -1, true},
      {"IE random empty", [&](auto* p, BSTR* o) { return p->VQ_PfxOfIESignData(zero.get(), o); },
       S_OK, -1, true},
      {"CID cid empty",
       [&](auto* p, BSTR* o) { return p->VQCIDSignData(text.get(), zero.get(), text.get(), o); },
       S_OK, -11, false},
      {"KEY pin empty", [&](auto* p, BSTR* o) { return p->VQKEYSignData(text.get(), nullptr, o); },
       S_OK, -11, false},
      {"KEY input empty",
       [&](auto* p, BSTR* o) { return p->VQKEYSignData(empty.get(), text.get(), o); }, S_OK, -11,
       false},
      {"ModifyPFXPass empty",
       [&](auto* p, BSTR* o) { return p->VQModifyPFXPass(text.get(), empty.get(), text.get(), o); },
       S_FALSE, -11, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per row, so a code left by one row cannot satisfy the next.
    Control ctl;
    BSTR out = kSentinel;
    EXPECT_EQ(c.call(ctl.p, &out), c.status);
    EXPECT_EQ(ctl.Code(), c.code);
    EXPECT_EQ(out, c.outputUntouched ? kSentinel : nullptr);
  }
}

TEST(Members, ResultCodeAtEntry) {
  Control c;
  Bstr text(std::u16string_view(u"abc"));
  // The output pointer is null too; the call must still return and set its code.
  c.p->VQCIDSignData(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(c.Code(), -11);
  // The personal-store member leaves the result code alone unless it fails itself...
  BSTR out = nullptr;
  // A successful VQGetVersion leaves the earlier -11 in place, as the next check shows.
  c.p->VQGetVersion(&out);
  SysFreeString(out);
  EXPECT_EQ(c.Code(), -11);
  // ...while the others start from 0.
  c.p->VQPFXSignData(nullptr, text.get(), text.get(), nullptr);
  EXPECT_EQ(c.Code(), -1);
}

// These members report through their own iSuccess output and leave LastResultCode at 0; in each
// row a null string gives -11 with S_FALSE.
TEST(Members, StoreAndTokenArgumentTests) {
  Bstr text(std::u16string_view(u"abc")), zero(std::u16string_view(u"\0", 1));
  struct Case {
    const char* what;
    std::function<HRESULT(IVQ_TovrinL*, INT*)> call;
    INT code;
  } cases[] = {
      {"ImportPFXToReg pfx empty",
       [&](auto* p, INT* o) { return p->VQImportPFXToReg(nullptr, text.get(), o); }, -11},
      {"ImportPFXToReg pass empty",
       [&](auto* p, INT* o) { return p->VQImportPFXToReg(text.get(), nullptr, o); }, -11},
      {"DeleteRegKeyByCID empty",
       [&](auto* p, INT* o) { return p->VQDeleteRegKeyByCID(nullptr, o); }, -11},
      {"ImportSealToReg empty",
       [&](auto* p, INT* o) { return p->VQImportSealToReg(text.get(), nullptr, o); }, -11},
      {"ModifyPFXPassByCID empty",
       [&](auto* p, INT* o) { return p->VQModifyPFXPassByCID(text.get(), text.get(), nullptr, o); },
       -11},
      {"ImportPFX pass empty",
       [&](auto* p, INT* o) { return p->VQImportPFX(text.get(), nullptr, text.get(), o); }, -11},
      {"ModifyKeyPass empty",
       [&](auto* p, INT* o) { return p->VQModifyKeyPass(nullptr, text.get(), o); }, -11},
      {"WriteSeal empty", [&](auto* p, INT* o) { return p->VQWriteSeal(text.get(), nullptr, o); },
       -11},
      {"ImportX509Cert empty",
       [&](auto* p, INT* o) { return p->VQImportX509Cert(nullptr, text.get(), 2, o); }, -11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Control ctl;
    // Neither 0 nor an expected code, so an output that is not written shows up.
    INT out = 12345;
    EXPECT_EQ(c.call(ctl.p, &out), S_FALSE);
    EXPECT_EQ(out, c.code);
    EXPECT_EQ(ctl.Code(), 0);  // these members never touch the result code here
  }
  Control ctl;
  BSTR out = kSentinel;
  // Text members have no code to give: S_FALSE and a null output are the whole answer. The
  // sentinel is set again before each further call, because the previous one has already put null
  // there.
  EXPECT_EQ(ctl.p->VQGetCertInfoFromKey(0, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  out = kSentinel;
  EXPECT_EQ(ctl.p->VQGetCertInfoFromKey(3, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  out = kSentinel;
  EXPECT_EQ(ctl.p->VQGenAndExportKey(text.get(), nullptr, 2, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
  out = kSentinel;
  EXPECT_EQ(ctl.p->VQGetPFXByCID(nullptr, &out), S_FALSE);
  EXPECT_EQ(out, nullptr);
}

// Checks the factory and the unload count in one sequence. The count is process-wide, so the
// checks for S_OK hold only if the controls of earlier tests have been released, and each step
// here must give back its own references before the next.
TEST(ClassObject, FactoryRulesAndUnloadCount) {
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(GetClassObject(IID_IDispatch, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, nullptr), E_POINTER);

  IClassFactory* f = nullptr;
  ASSERT_EQ(GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, reinterpret_cast<void**>(&f)),
            S_OK);
  IClassFactory* again = nullptr;
  GetClassObject(CLSID_VQ_TovrinL, IID_IUnknown, reinterpret_cast<void**>(&again));
  EXPECT_EQ(static_cast<void*>(again), static_cast<void*>(f));  // one class object
  again->Release();

  // `f` is still held, so a reference to the class object alone does not keep the module loaded.
  EXPECT_EQ(CanUnloadNow(), S_OK);
  IUnknown* unk = nullptr;
  ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unk)), S_OK);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  // Starts non-null so that the null check below proves the refused query cleared it.
  void* other = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(unk->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  IVQ_TovrinL* ctl = nullptr;
  // The query adds a reference, so both Releases below are needed before the count drops.
  EXPECT_EQ(unk->QueryInterface(IID_IVQ_TovrinL, reinterpret_cast<void**>(&ctl)), S_OK);
  ctl->Release();
  unk->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);

  f->LockServer(1);
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  f->LockServer(0);
  EXPECT_EQ(CanUnloadNow(), S_OK);

  EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void**>(&unk)),
            E_NOINTERFACE);
  EXPECT_EQ(CanUnloadNow(), S_OK);  // the object that could not answer is gone

  // Aggregation: only IUnknown may be asked for, and the outer object then controls the life.
  struct Outer final : IUnknown {
    // The test's own reference. The object lives on the stack, so Release only counts and never
    // deletes.
    int refs = 1;
    IUnknown* inner = nullptr;
    HRESULT QueryInterface(REFIID riid, void** o) override {
      // Answered here and not passed on, so that the pair has one identity, the outer's.
      if (riid == IID_IUnknown) {
        *o = this;
        ++refs;
        return S_OK;
      }
      // Must not be reached before CreateInstance has set `inner`.
      return inner->QueryInterface(riid, o);
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
  } outer;
  EXPECT_EQ(f->CreateInstance(&outer, IID_IDispatch, reinterpret_cast<void**>(&unk)),
            CLASS_E_NOAGGREGATION);
  // This IUnknown is the inner object's own and does not forward to the outer one; `outer` keeps
  // it to reach and finally release the inner object.
  ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)), S_OK);
  ASSERT_EQ(outer.inner->QueryInterface(IID_IVQ_TovrinL, reinterpret_cast<void**>(&ctl)), S_OK);
  EXPECT_EQ(outer.refs, 2);  // the interface's references go to the outer object
  IUnknown* back = nullptr;
  // Runs through the outer object: its references go from 2 to 3 here, then back to 1 with the two
  // Releases.
  ctl->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back));
  EXPECT_EQ(back, &outer);
  back->Release();
  ctl->Release();
  // The interface pointers are given back, yet the inner object lives until its own IUnknown is
  // released.
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  outer.inner->Release();
  EXPECT_EQ(CanUnloadNow(), S_OK);
  f->Release();
}

}  // namespace
}  // namespace vq::control
