// Our own definitions of the COM binary interface: HRESULT, GUID, IUnknown, IDispatch,
// IClassFactory, VARIANT, DISPPARAMS, EXCEPINFO.
//
// The layout is COM's: an interface pointer points at a pointer to a table of functions in the
// declared order, IUnknown's three first, then IDispatch's four. Interfaces are abstract classes
// with no data and no virtual destructor, which on the Itanium C++ ABI gives exactly that table.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/text/bstr.h"

using HRESULT = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using BOOL = std::int32_t;
using LCID = std::uint32_t;
using DISPID = std::int32_t;
using VARTYPE = std::uint16_t;
using VARIANT_BOOL = std::int16_t;
using LPOLESTR = OLECHAR*;

// The failure codes have the top bit set and do not fit a signed 32-bit literal, so they are
// written unsigned and cast: 0x80004005 becomes -2147467259.
constexpr HRESULT MakeHresult(std::uint32_t v) {
  return static_cast<HRESULT>(v);
}

inline constexpr HRESULT S_OK = 0;
// A success code that is not zero: SUCCEEDED(S_FALSE) is true, so comparing with S_OK and testing
// SUCCEEDED give different answers.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHresult(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHresult(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHresult(0x80004003);
inline constexpr HRESULT E_FAIL = MakeHresult(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHresult(0x8000FFFF);
// The 0x8007 prefix marks a wrapped Win32 error whose number is in the low 16 bits: 0x000E is
// error 14 here, and 0x0057 is error 87 in E_INVALIDARG.
inline constexpr HRESULT E_OUTOFMEMORY = MakeHresult(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHresult(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHresult(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHresult(0x80040111);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHresult(0x80040201);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHresult(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHresult(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHresult(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHresult(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHresult(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHresult(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHresult(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHresult(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHresult(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHresult(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHresult(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHresult(0x8002000F);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHresult(0x8002802B);

// The top bit of an HRESULT is its severity, so the sign alone decides: 0 and 1 succeed,
// 0x80004005 is negative and fails.
inline constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
inline constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// A bytewise comparison is valid because the fields take 4 + 2 + 2 + 8 = 16 bytes with no padding
// between them.
inline bool operator==(const GUID& a, const GUID& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

inline constexpr GUID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr GUID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// VARIANT types used by this interface (and the ones a client may reasonably send).
enum : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  // A flag combined with a base type, not a type of its own: VT_BYREF | VT_BSTR is 0x4008 and
  // means that pbstrVal points at the caller's string.
  VT_BYREF = 0x4000,
  // Strips the flags to leave the base type: 0x4008 & 0x0FFF is 8, VT_BSTR.
  VT_TYPEMASK = 0x0FFF,
};

// A tagged union: vt tells which member may be read, and reading another one reinterprets the same
// bytes. The four 16-bit words at the front put the union at offset 8.
struct VARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    std::int64_t llVal;
    std::uint64_t ullVal;
    LONG lVal;
    ULONG ulVal;
    SHORT iVal;
    USHORT uiVal;
    INT intVal;
    UINT uintVal;
    std::int8_t cVal;
    std::uint8_t bVal;
    float fltVal;
    double dblVal;
    // Automation's true is -1 (all bits set), not 1, so test this against zero.
    VARIANT_BOOL boolVal;
    HRESULT scode;
    BSTR bstrVal;
    SHORT* piVal;
    LONG* plVal;
    INT* pintVal;
    UINT* puintVal;
    ULONG* pulVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;  // keeps the union as large as the platform's (16 bytes)
  };
};
// 8 bytes of header plus the two pointers of `record` make 24. With 4-byte pointers the sum would
// be 16, so a 32-bit build stops here.
static_assert(sizeof(VARIANT) == 24, "VARIANT has the platform's size");

// With n positional arguments, parameter i is at rgvarg[n - 1 - i]: for f(a, b, c), rgvarg[0] is c
// and rgvarg[2] is a. Named arguments come first in rgvarg, in the order of rgdispidNamedArgs, and
// cArgs counts them too.
struct DISPPARAMS {
  VARIANT* rgvarg;  // arguments in reverse order
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

// Filled in by Invoke when it returns DISP_E_EXCEPTION. The error is given in either wCode or
// scode, with the other zero, and the caller frees the three strings.
struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
  HRESULT scode;
};

// These are bits and a client may combine them: DISPATCH_METHOD | DISPATCH_PROPERTYGET arrives as
// 3, so test with & instead of ==.
inline constexpr WORD DISPATCH_METHOD = 1;
inline constexpr WORD DISPATCH_PROPERTYGET = 2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 8;
// In a property put the new value is passed as a named argument with this id.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_UNKNOWN = -1;

// Callers reach these functions by position, so the declaration order is part of the binary
// contract. Adding, removing or reordering a virtual function here shifts the slots of each
// interface derived from it.
struct IUnknown {
  virtual HRESULT QueryInterface(REFIID riid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  // Protected, so that deleting through an interface pointer does not compile; an object's life
  // ends through Release. Making it virtual would add entries to the function table.
  ~IUnknown() = default;
};

// Type information, as OLE Automation lays it out (oaidl.h). Only what a client reads from the
// type information of one dual interface is defined.
using MEMBERID = DISPID;
using HREFTYPE = DWORD;
// Passed to GetDocumentation in place of a member id, it asks about the type itself.
inline constexpr MEMBERID MEMBERID_NIL = -1;

// The values follow from the order, starting at 0, so TKIND_DISPATCH is 4. Clients compiled
// elsewhere compare the numbers, so an enumerator must not be inserted or moved.
enum TYPEKIND : std::int32_t {
  TKIND_ENUM,
  TKIND_RECORD,
  TKIND_MODULE,
  TKIND_INTERFACE,
  TKIND_DISPATCH,
  TKIND_COCLASS,
  TKIND_ALIAS,
  TKIND_UNION
};
enum FUNCKIND : std::int32_t {
  FUNC_VIRTUAL,
  FUNC_PUREVIRTUAL,
  FUNC_NONVIRTUAL,
  FUNC_STATIC,
  FUNC_DISPATCH
};
// The same numbers as the DISPATCH_ flags above, so a FUNCDESC's invkind can be matched against
// the flags of an Invoke call.
enum INVOKEKIND : std::int32_t {
  INVOKE_FUNC = 1,
  INVOKE_PROPERTYGET = 2,
  INVOKE_PROPERTYPUT = 4,
  INVOKE_PROPERTYPUTREF = 8
};
enum CALLCONV : std::int32_t { CC_FASTCALL, CC_CDECL, CC_MSCPASCAL, CC_MACPASCAL, CC_STDCALL };

// Parameter flags combine: a return value written as [out, retval] carries PARAMFLAG_FOUT |
// PARAMFLAG_FRETVAL, which is 0xA.
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// vt selects the union member. A BSTR* is described in two steps: a VT_PTR entry whose lptdesc
// points at a second TYPEDESC with vt VT_BSTR.
struct TYPEDESC {
  union {
    TYPEDESC* lptdesc;  // VT_PTR
    void* lpadesc;
    HREFTYPE hreftype;
  };
  VARTYPE vt;
};
struct PARAMDESC {
  void* pparamdescex;
  USHORT wParamFlags;
};
struct ELEMDESC {
  TYPEDESC tdesc;
  PARAMDESC paramdesc;  // the platform's union with IDLDESC, which has the same layout
};
// lprgelemdescParam points at cParams elements, while elemdescFunc describes the return type. oVft
// is a byte offset into the function table, not an index: with 8-byte pointers slot 7 is 56.
struct FUNCDESC {
  MEMBERID memid;
  HRESULT* lprgscode;
  ELEMDESC* lprgelemdescParam;
  FUNCKIND funckind;
  INVOKEKIND invkind;
  CALLCONV callconv;
  SHORT cParams;
  SHORT cParamsOpt;
  SHORT oVft;
  SHORT cScodes;
  ELEMDESC elemdescFunc;
  WORD wFuncFlags;
};
struct TYPEATTR {
  GUID guid;
  LCID lcid;
  DWORD dwReserved;
  MEMBERID memidConstructor;
  MEMBERID memidDestructor;
  LPOLESTR lpstrSchema;
  ULONG cbSizeInstance;
  TYPEKIND typekind;
  WORD cFuncs;
  WORD cVars;
  WORD cImplTypes;
  WORD cbSizeVft;
  WORD cbAlignment;
  WORD wTypeFlags;
  WORD wMajorVerNum;
  WORD wMinorVerNum;
  TYPEDESC tdescAlias;
  PARAMDESC idldescType;  // IDLDESC: a pointer and a WORD, as PARAMDESC
};
// ELEMDESC is two 16-byte halves. FUNCDESC reaches 88 because padding puts elemdescFunc at offset
// 48, it ends at 80, and the last WORD is padded to 8 bytes. A changed field type or order that
// alters a size fails here and not in a client.
static_assert(sizeof(ELEMDESC) == 32 && sizeof(FUNCDESC) == 88 && sizeof(TYPEATTR) == 96,
              "type information has the platform's layout");

// Its 19 functions take slots 3 to 21 after IUnknown's three. Types not defined here appear as
// void pointers, which keeps the later slots in place without their definitions.
struct ITypeInfo : IUnknown {
  // The structure stays the type information's own: the client hands it back through
  // ReleaseTypeAttr and does not free it. GetFuncDesc and ReleaseFuncDesc pair up in the same way.
  virtual HRESULT GetTypeAttr(TYPEATTR** attr) = 0;
  virtual HRESULT GetTypeComp(void** comp) = 0;
  virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** desc) = 0;
  virtual HRESULT GetVarDesc(UINT index, void** desc) = 0;
  // names[0] receives the member's name and the following entries its parameters' names; count
  // tells how many of the maxNames entries were filled.
  virtual HRESULT GetNames(MEMBERID id, BSTR* names, UINT maxNames, UINT* count) = 0;
  virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* ref) = 0;
  virtual HRESULT GetImplTypeFlags(UINT index, INT* flags) = 0;
  virtual HRESULT GetIDsOfNames(LPOLESTR* names, UINT count, MEMBERID* ids) = 0;
  virtual HRESULT Invoke(void* instance, MEMBERID id, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;
  virtual HRESULT GetDocumentation(MEMBERID id, BSTR* name, BSTR* docString, DWORD* helpContext,
                                   BSTR* helpFile) = 0;
  virtual HRESULT GetDllEntry(MEMBERID id, INVOKEKIND kind, BSTR* dll, BSTR* name,
                              WORD* ordinal) = 0;
  virtual HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** info) = 0;
  virtual HRESULT AddressOfMember(MEMBERID id, INVOKEKIND kind, void** address) = 0;
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT GetMops(MEMBERID id, BSTR* mops) = 0;
  virtual HRESULT GetContainingTypeLib(void** lib, UINT* index) = 0;
  virtual void ReleaseTypeAttr(TYPEATTR* attr) = 0;
  virtual void ReleaseFuncDesc(FUNCDESC* desc) = 0;
  virtual void ReleaseVarDesc(void* desc) = 0;

 protected:
  ~ITypeInfo() = default;
};

inline constexpr GUID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// These four take slots 3 to 6, so the first function of a dual interface derived from this one is
// slot 7.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  // argErr is an index into params->rgvarg and thus counts in the reversed order: with three
  // positional arguments, 2 means the first parameter.
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excepInfo, UINT* argErr) = 0;

 protected:
  ~IDispatch() = default;
};

struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** object) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// The module's exported entry points.
extern "C" {
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
}
