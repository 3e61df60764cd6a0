// The type information that IDispatch::GetTypeInfo hands out, read the way an automation client
// reads it.
#include "control/type_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/class_factory.h"
#include "control/interface/guids.h"
#include "control/interface/ivq_tovrinl.h"
#include "platform/automation/variant.h"

namespace vq::control {
namespace {

// Widens ASCII literals, so the expected rows can be written as plain char strings.
std::u16string U(const char* s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

// Reaches the type information as a client would: class factory, object, IDispatch, then
// GetTypeInfo. The fixture owns one reference on the object and one on its type information.
class TypeInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IClassFactory* factory = nullptr;
    ASSERT_EQ(
        GetClassObject(CLSID_VQ_TovrinL, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
        S_OK);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&disp_)),
              S_OK);
    // The factory can go at once, because the object it made holds its own references.
    factory->Release();
    UINT count = 0;
    ASSERT_EQ(disp_->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u);
    ASSERT_EQ(disp_->GetTypeInfo(0, 0x409, &info_), S_OK);
    ASSERT_NE(info_, nullptr);
  }
  void TearDown() override {
    // The pointers may be null here, either because SetUp stopped early or because a test released
    // them itself and cleared them.
    if (info_ != nullptr) info_->Release();
    if (disp_ != nullptr) disp_->Release();
  }

  // Room must not exceed 8, the size of the array below. Each returned string is copied by its
  // stored length and then freed, as GetNames gives ownership to the caller.
  std::vector<std::u16string> Names(MEMBERID id, UINT room = 8) {
    BSTR names[8] = {};
    UINT count = 99;
    EXPECT_EQ(info_->GetNames(id, names, room, &count), S_OK);
    std::vector<std::u16string> out;
    for (UINT i = 0; i < count; ++i) {
      out.emplace_back(names[i], SysStringLen(names[i]));
      SysFreeString(names[i]);
    }
    return out;
  }

  IDispatch* disp_ = nullptr;
  ITypeInfo* info_ = nullptr;
};

TEST_F(TypeInfoTest, OneDualDispatchInterfaceOf28Functions) {
  // A non-null marker that is never dereferenced: the failing call must overwrite it with null.
  auto* other = reinterpret_cast<ITypeInfo*>(0x1);
  EXPECT_EQ(disp_->GetTypeInfo(1, 0, &other), DISP_E_BADINDEX);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(disp_->GetTypeInfo(0, 0, nullptr), E_POINTER);

  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info_->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(attr->guid == IID_IVQ_TovrinL);
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  EXPECT_EQ(attr->cFuncs, 28);
  // Properties count among the 28 functions, so there are no variables.
  EXPECT_EQ(attr->cVars, 0);
  EXPECT_EQ(attr->cImplTypes, 1);
  // The mask limits the check to these two flags; others, such as TYPEFLAG_FDISPATCHABLE, may be
  // set as well.
  EXPECT_EQ(attr->wTypeFlags & (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
            TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION);
  EXPECT_EQ(attr->wMajorVerNum, 1);
  EXPECT_EQ(attr->wMinorVerNum, 0);
  info_->ReleaseTypeAttr(attr);

  BSTR name = nullptr, doc = nullptr;
  ASSERT_EQ(info_->GetDocumentation(MEMBERID_NIL, &name, &doc, nullptr, nullptr), S_OK);
  EXPECT_EQ(std::u16string_view(name), u"IVQ_TovrinL");
  EXPECT_EQ(std::u16string_view(doc), u"IVQ_TovrinL Interface");
  SysFreeString(name);
  SysFreeString(doc);
  // The last dispatch id is 28, so 29 is the first unknown one.
  EXPECT_EQ(info_->GetDocumentation(29, &name, &doc, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
}

// Rows of the interface's declaration: dispatch id, invoke kind, parameter names and types, the
// result type, and the help text.
TEST_F(TypeInfoTest, FunctionsNamesAndHelpTexts) {
  // A sample of the members that takes in property reads and writes, methods with and without
  // inputs, and the four automation types in use. The property writes have one VT_BSTR parameter
  // but list no name for it, as GetNames returns just the property's own name.
  const struct {
    MEMBERID id;
    INVOKEKIND kind;
    std::vector<const char*> names;  // the member, then its parameters
    std::vector<VARTYPE> params;
    VARTYPE result;
    const char* help;
  } rows[] = {
      {1, INVOKE_PROPERTYGET, {"LastResultCode"}, {}, VT_I2, "property LastResultCode"},
      {2,
       INVOKE_FUNC,
       {"VQCSPInternalSignData", "Type", "RandomData", "UserName"},
       {VT_INT, VT_BSTR, VT_BSTR},
       VT_BSTR,
       "method VQCSPInternalSignData"},
      {3,
       INVOKE_PROPERTYPUT,
       {"VQ_ContainerName"},
       {VT_BSTR},
       VT_VOID,
       "property VQ_ContainerName"},
      {4, INVOKE_PROPERTYPUT, {"VQ_CSPNAME"}, {VT_BSTR}, VT_VOID, "property VQ_CSPNAME"},
      {5,
       INVOKE_FUNC,
       {"VQPFXSignData", "InputData", "PFXpath", "pass"},
       {VT_BSTR, VT_BSTR, VT_BSTR},
       VT_BSTR,
       "method VQPFXSignData"},
      {15,
       INVOKE_FUNC,
       {"VQGenAndExportKey", "strContName", "strKeyPass", "dwType"},
       {VT_BSTR, VT_BSTR, VT_UI4},
       VT_BSTR,
       "method VQGenAndExportKey"},
      {20,
       INVOKE_FUNC,
       {"VQGetCertInfoFromKey", "dwKeySpec"},
       {VT_UI4},
       VT_BSTR,
       "method VQGetCertInfoFromKey"},
      {23,
       INVOKE_FUNC,
       {"VQModifyPFXPassByCID", "strCID", "strOldPass", "strNewPass"},
       {VT_BSTR, VT_BSTR, VT_BSTR},
       VT_INT,
       "method VQModifyPFXPassByCID"},
      {28, INVOKE_FUNC, {"VQFormatKey"}, {}, VT_INT, "method VQFormatKey"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.names[0]);
    FUNCDESC* f = nullptr;
    // Functions are indexed from 0 and dispatch ids start at 1; the memid check below confirms
    // that the two stay in step.
    ASSERT_EQ(info_->GetFuncDesc(static_cast<UINT>(r.id - 1), &f), S_OK);
    EXPECT_EQ(f->memid, r.id);
    EXPECT_EQ(f->funckind, FUNC_DISPATCH);
    EXPECT_EQ(f->invkind, r.kind);
    // Must stop the test on a mismatch, because the loop below indexes an array that is null for a
    // member without inputs.
    ASSERT_EQ(f->cParams, static_cast<SHORT>(r.params.size()));
    EXPECT_EQ(f->cParamsOpt, 0);
    for (std::size_t i = 0; i < r.params.size(); ++i) {
      EXPECT_EQ(f->lprgelemdescParam[i].tdesc.vt, r.params[i]) << i;
      EXPECT_EQ(f->lprgelemdescParam[i].paramdesc.wParamFlags, PARAMFLAG_FIN) << i;
    }
    EXPECT_EQ(f->elemdescFunc.tdesc.vt, r.result);
    // The function-table offset in the dual interface: after IUnknown's 3 and IDispatch's 4.
    EXPECT_EQ(f->oVft, static_cast<SHORT>((6 + r.id) * sizeof(void*)));
    info_->ReleaseFuncDesc(f);

    std::vector<std::u16string> expected;
    for (const char* n : r.names) expected.push_back(U(n));
    EXPECT_EQ(Names(r.id), expected);
    BSTR name = nullptr, doc = nullptr;
    // Starts at a nonzero value, so the later 0 proves that the call wrote it.
    DWORD context = 7;
    ASSERT_EQ(info_->GetDocumentation(r.id, &name, &doc, &context, nullptr), S_OK);
    EXPECT_EQ(std::u16string_view(name), U(r.names[0]));
    EXPECT_EQ(std::u16string_view(doc), U(r.help));
    EXPECT_EQ(context, 0u);
    SysFreeString(name);
    SysFreeString(doc);
  }
  auto* none = reinterpret_cast<FUNCDESC*>(0x1);
  // Index 28 is one past the last function, and the marker must come back as null.
  EXPECT_EQ(info_->GetFuncDesc(28, &none), TYPE_E_ELEMENTNOTFOUND);
  EXPECT_EQ(none, nullptr);
  // The names fill only the room given.
  EXPECT_EQ(Names(6, 2), (std::vector<std::u16string>{u"VQPFXSignData_Ex", u"Type"}));
}

TEST_F(TypeInfoTest, IdsOfNamesAndInvokeAsIDispatchAnswers) {
  // The spellings differ from the declared ones in letter case, which the lookup must ignore.
  std::u16string member = u"vqpfxsigndata", p1 = u"PASS", p2 = u"InputData";
  // The member name has to come first; the names after it are looked up among that member's
  // parameters, in whatever order they are given.
  LPOLESTR names[] = {member.data(), p1.data(), p2.data()};
  MEMBERID ids[3] = {};
  ASSERT_EQ(info_->GetIDsOfNames(names, 3, ids), S_OK);
  EXPECT_EQ(ids[0], 5);
  // Parameter ids are positions from 0 in the declaration: InputData 0, PFXpath 1, pass 2.
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(ids[2], 0);

  VARIANT r;
  automation::VariantInit(&r);
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  IVQ_TovrinL* object = nullptr;
  // Invoke takes an untyped instance pointer, so the test asks for the exact interface it casts
  // to.
  ASSERT_EQ(disp_->QueryInterface(IID_IVQ_TovrinL, reinterpret_cast<void**>(&object)), S_OK);
  EXPECT_EQ(info_->Invoke(object, 27, DISPATCH_METHOD, &none, &r, nullptr, nullptr), S_OK);
  ASSERT_EQ(r.vt, VT_BSTR);
  EXPECT_EQ(std::u16string_view(r.bstrVal), u"3.2");
  // Frees the string that the result owns.
  automation::VariantClear(&r);
  object->Release();
}

// CanUnloadNow speaks for the whole module, so the final S_OK also needs every object of earlier
// tests to be gone.
TEST_F(TypeInfoTest, HeldTypeInformationKeepsTheModuleLoaded) {
  disp_->Release();
  // Cleared so that TearDown does not release it a second time. From here on the type information
  // alone keeps the module in use.
  disp_ = nullptr;
  EXPECT_EQ(CanUnloadNow(), S_FALSE);
  info_->Release();
  info_ = nullptr;
  EXPECT_EQ(CanUnloadNow(), S_OK);
}

}  // namespace
}  // namespace vq::control
