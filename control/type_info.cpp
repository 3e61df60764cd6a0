/*
 * Answers ITypeInfo questions about the dual interface from the member table, with no type library
 * to load. CreateTypeInfo makes the one class here, whose methods find a member by index or by
 * dispatch id and turn its row into automation structures, strings and type codes. Name lookup and
 * Invoke go on to the dispatch functions inside Firewall. Descriptions are heap blocks that the
 * client must give back to the matching Release method; strings become the client's own. An
 * object's only changing state is its reference count.
 */
#include "control/type_info.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "control/control_object.h"
#include "control/dispatch.h"
#include "control/interface/guids.h"
#include "control/interface/member_table.h"
#include "control/module_state.h"

namespace vq::control {
namespace {

VARTYPE VarTypeOf(ParamKind kind) {
  switch (kind) {
    case ParamKind::I2:
      return VT_I2;
    case ParamKind::Int:
      return VT_INT;
    case ParamKind::UI4:
      return VT_UI4;
    case ParamKind::Bstr:
      return VT_BSTR;
  }
  return VT_EMPTY;
}

INVOKEKIND InvokeKindOf(MemberKind kind) {
  switch (kind) {
    case MemberKind::PropertyGet:
      return INVOKE_PROPERTYGET;
    case MemberKind::PropertyPut:
      return INVOKE_PROPERTYPUT;
    case MemberKind::Method:
      return INVOKE_FUNC;
  }
  return INVOKE_FUNC;
}

// Copies each char into one UTF-16 unit, which is right only for ASCII text such as the table's
// names. The caller owns the result; null means the allocation failed.
BSTR Wide(std::string_view ascii) {
  const std::u16string wide(ascii.begin(), ascii.end());
  return SysAllocStringLen(wide.data(), static_cast<std::uint32_t>(wide.size()));
}

// A FUNCDESC with its parameter array in one allocation, released by ReleaseFuncDesc.
struct FuncDescBlock {
  FUNCDESC desc{};
  // GetFuncDesc fills one entry for each input with no run-time bounds test, so a member with more
  // than eight inputs needs a larger array here.
  ELEMDESC params[8]{};
};
// ReleaseFuncDesc receives only the FUNCDESC pointer and casts it back to the block, which works
// only while desc sits at offset 0.
static_assert(offsetof(FuncDescBlock, desc) == 0);

class TypeInfo final : public ITypeInfo {
 public:
  TypeInfo() { AddModuleReference(); }
  ~TypeInfo() { ReleaseModuleReference(); }

  HRESULT QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_ITypeInfo) {
      *object = static_cast<ITypeInfo*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // Relaxed order is enough: whoever calls AddRef already holds a reference, so the object cannot
  // go away meanwhile.
  ULONG AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    // The acquire-release order makes other threads' last writes visible before the delete. The
    // count is kept in a local because references_ may no longer exist when the method returns.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT GetTypeAttr(TYPEATTR** attr) override {
    if (attr == nullptr) return E_INVALIDARG;
    *attr = new (std::nothrow) TYPEATTR{};
    if (*attr == nullptr) return E_OUTOFMEMORY;
    TYPEATTR& a = **attr;
    a.guid = IID_IVQ_TovrinL;
    a.lcid = 0;
    a.memidConstructor = MEMBERID_NIL;
    a.memidDestructor = MEMBERID_NIL;
    a.cbSizeInstance = sizeof(void*);
    a.typekind = TKIND_DISPATCH;
    a.cFuncs = static_cast<WORD>(Members().size());
    a.cImplTypes = 1;  // IDispatch
    // The size stops before the first member, leaving the IUnknown and IDispatch slots: 7 slots,
    // 56 bytes with 8-byte pointers. The oVft offsets in GetFuncDesc lie beyond it, in the dual
    // interface's table.
    a.cbSizeVft = static_cast<WORD>(kFirstMemberSlot * sizeof(void*));
    a.cbAlignment = alignof(void*);
    a.wTypeFlags = TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE;
    a.wMajorVerNum = static_cast<WORD>(kTypeLibMajor);
    a.wMinorVerNum = static_cast<WORD>(kTypeLibMinor);
    a.tdescAlias.vt = VT_EMPTY;
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR* attr) override { delete attr; }

  HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) override {
    if (desc == nullptr) return E_INVALIDARG;
    *desc = nullptr;
    if (index >= Members().size()) return TYPE_E_ELEMENTNOTFOUND;
    const MemberInfo& m = Members()[index];
    auto* block = new (std::nothrow) FuncDescBlock{};
    if (block == nullptr) return E_OUTOFMEMORY;
    static_assert(sizeof block->params / sizeof block->params[0] >= 5);
    FUNCDESC& f = block->desc;
    f.memid = m.dispid;
    f.funckind = FUNC_DISPATCH;
    f.invkind = InvokeKindOf(m.kind);
    f.callconv = CC_STDCALL;
    // Inputs only: the return-value parameter is left out here and shows up as the function's
    // result type below.
    f.cParams = static_cast<SHORT>(m.inputs.size());
    f.oVft = static_cast<SHORT>(m.vtableSlot() * sizeof(void*));
    f.lprgelemdescParam = m.inputs.empty() ? nullptr : block->params;
    for (std::size_t i = 0; i < m.inputs.size(); ++i) {
      block->params[i].tdesc.vt = VarTypeOf(m.inputs[i]);
      block->params[i].paramdesc.wParamFlags = PARAMFLAG_FIN;
    }
    // A property write is void even where its row has an output; a member without an output is
    // void too.
    const bool hasResult = m.output && m.kind != MemberKind::PropertyPut;
    f.elemdescFunc.tdesc.vt = hasResult ? VarTypeOf(*m.output) : VARTYPE{VT_VOID};
    *desc = &block->desc;
    return S_OK;
  }
  void ReleaseFuncDesc(FUNCDESC* desc) override { delete reinterpret_cast<FuncDescBlock*>(desc); }

  HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) override {
    if (names == nullptr || count == nullptr) return E_INVALIDARG;
    *count = 0;
    const MemberInfo* m = FindMember(id);
    if (m == nullptr) return TYPE_E_ELEMENTNOTFOUND;
    std::vector<std::string_view> all{m->name};
    // The output's name, where there is one, comes last in this list, so dropping one entry leaves
    // the input names.
    const std::vector<std::string_view> params = ParameterNames(*m);
    // The dispatch view has no return-value parameter: its type is the function's own.
    const std::size_t inputNames = m->outputName.empty() ? params.size() : params.size() - 1;
    all.insert(all.end(), params.begin(), params.begin() + static_cast<long>(inputNames));
    // A short array is not an error: with room for 2, the member name and its first input are
    // returned with S_OK, and count says 2.
    for (std::size_t i = 0; i < all.size() && i < maxNames; ++i) {
      names[i] = Wide(all[i]);
      if (names[i] == nullptr) {
        for (UINT j = 0; j < i; ++j) SysFreeString(names[j]);
        return E_OUTOFMEMORY;
      }
      *count = static_cast<UINT>(i + 1);
    }
    return S_OK;
  }

  HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) override {
    // IID_NULL fills the reserved interface-id argument that IDispatch's method has and this one
    // lacks.
    return Firewall([&] { return DispatchGetIDsOfNames(IID_NULL, names, count, ids); });
  }

  HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO*, UINT* argErr) override {
    if (instance == nullptr) return E_INVALIDARG;
    // A cast from void* checks and adjusts nothing, so the caller must pass exactly an IVQ_TovrinL
    // pointer, not one to another interface of the object. The EXCEPINFO argument is never filled.
    auto* object = static_cast<IVQ_TovrinL*>(instance);
    return Firewall(
        [&] { return DispatchInvoke(object, id, IID_NULL, flags, params, result, argErr); });
  }

  HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                           BSTR* helpFile) override {
    std::string_view nameText, helpText;
    if (id == MEMBERID_NIL) {
      nameText = kInterfaceName;
      helpText = kInterfaceHelp;
    } else if (const MemberInfo* m = FindMember(id); m != nullptr) {
      nameText = m->name;
      helpText = m->help;
    } else {
      return TYPE_E_ELEMENTNOTFOUND;
    }
    // Each output is optional: a client passes null for the parts it does not want.
    if (name != nullptr) *name = Wide(nameText);
    if (docString != nullptr) *docString = Wide(helpText);
    if (helpContext != nullptr) *helpContext = 0;
    if (helpFile != nullptr) *helpFile = nullptr;
    return S_OK;
  }

  HRESULT GetRefTypeOfImplType(UINT, HREFTYPE* ref) override {
    if (ref != nullptr) *ref = 0;
    return E_NOTIMPL;
  }
  HRESULT GetImplTypeFlags(UINT index, INT* flags) override {
    if (flags == nullptr) return E_INVALIDARG;
    *flags = 0;
    // Index 0 is the single base interface counted by cImplTypes, and it has no flags.
    return index == 0 ? S_OK : TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeComp(void** comp) override { return NoObject(comp); }
  // Properties are described as get and put functions, so cVars stays 0 and no index names a
  // variable.
  HRESULT GetVarDesc(UINT, void** desc) override {
    if (desc != nullptr) *desc = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* dll, BSTR* name, WORD* ordinal) override {
    if (dll != nullptr) *dll = nullptr;
    if (name != nullptr) *name = nullptr;
    if (ordinal != nullptr) *ordinal = 0;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetRefTypeInfo(HREFTYPE, ITypeInfo** info) override {
    return NoObject(reinterpret_cast<void**>(info));
  }
  HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** address) override {
    return NoObject(address);
  }
  HRESULT CreateInstance(IUnknown*, REFIID, void** object) override { return NoObject(object); }
  HRESULT GetMops(MEMBERID, BSTR* mops) override {
    if (mops != nullptr) *mops = nullptr;
    return S_OK;
  }
  HRESULT GetContainingTypeLib(void** lib, UINT* index) override {
    if (index != nullptr) *index = 0;
    return NoObject(lib);
  }
  // Nothing to free, since GetVarDesc never hands out a description.
  void ReleaseVarDesc(void*) override {}

 private:
  // Clears the output before failing, so a client that looks only at the pointer finds null
  // instead of a stale value.
  static HRESULT NoObject(void** out) {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }
  // Starts at 1 for the creator, which is why CreateTypeInfo returns the object without calling
  // AddRef.
  std::atomic<ULONG> references_{1};
};

}  // namespace

ITypeInfo* CreateTypeInfo() {
  // When the allocation fails the constructor does not run, so no module reference is left behind.
  return new (std::nothrow) TypeInfo();
}

}  // namespace vq::control
