// Writes vq_tovrin.h, the interface for C clients: the function table of IVQ_TovrinL as a struct
// of function pointers, the identifiers and the automation-string functions. It is generated at
// build time from the member table and the identifiers, so the C view can never disagree with
// the C++ declaration; every name carries a VQ_ prefix so that it can sit beside other headers.
#include <cstdio>
#include <iostream>
#include <string>

#include "control/interface/guids.h"
#include "control/interface/member_table.h"

namespace {

using vq::control::MemberInfo;
using vq::control::MemberKind;
using vq::control::ParamKind;

const char* CType(ParamKind k) {
  switch (k) {
    case ParamKind::I2:
      return "int16_t";
    case ParamKind::Int:
      return "int32_t";
    case ParamKind::UI4:
      return "uint32_t";
    case ParamKind::Bstr:
      return "VQ_BSTR";
  }
  return "void";
}

std::string Guid(const char* name, const GUID& g) {
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "static const VQ_GUID %s = {0x%08X, 0x%04X, 0x%04X, "
                "{0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X, 0x%02X}};\n",
                name, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3],
                g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

std::string Slot(const MemberInfo& m) {
  std::string name(m.name);
  if (m.kind == MemberKind::PropertyGet) name = "get_" + name;
  if (m.kind == MemberKind::PropertyPut) name = "put_" + name;
  std::string s = "  VQ_HRESULT (*" + name + ")(VQ_IVQ_TovrinL* self";
  std::string_view names = m.paramNames;
  for (const auto input : m.inputs) {
    std::string param = "newVal";
    if (!names.empty()) {
      const auto comma = names.find(',');
      param = std::string(names.substr(0, comma));
      names = comma == std::string_view::npos ? std::string_view() : names.substr(comma + 1);
    }
    s += std::string(", ") + CType(input) + " " + param;
  }
  if (m.output) s += std::string(", ") + CType(*m.output) + "* result";
  return s + ");  /* dispid " + std::to_string(m.dispid) + " */\n";
}

}  // namespace

int main() {
  std::cout
      << R"(/* vq_tovrin.h: IVQ_TovrinL for C clients. Generated from the member table; do not edit.
 *
 * Load the module (libVQ_Tovrin.so) with dlopen, get its class object with DllGetClassObject
 * (VQ_CLSID_VQ_TovrinL, VQ_IID_IClassFactory), create the control with CreateInstance
 * (VQ_IID_IVQ_TovrinL) and call obj->lpVtbl->Member(obj, ...). Every member returns 0 (S_OK) or
 * 1 (S_FALSE) and gives its result through its last parameter; free strings you get back with
 * SysFreeString (link libVQ_TovrinBstr). C++ clients use vq_tovrin.hpp instead.
 */
#ifndef VQ_TOVRIN_H
#define VQ_TOVRIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VQ_HRESULT;
typedef uint16_t VQ_OLECHAR; /* one UTF-16 unit */
typedef VQ_OLECHAR* VQ_BSTR; /* counted UTF-16 string; NULL is the empty string */

typedef struct VQ_GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} VQ_GUID;

typedef struct VQ_IVQ_TovrinL VQ_IVQ_TovrinL;
typedef struct VQ_IClassFactory VQ_IClassFactory;

typedef struct VQ_IClassFactoryVtbl {
  VQ_HRESULT (*QueryInterface)(VQ_IClassFactory* self, const VQ_GUID* iid, void** object);
  uint32_t (*AddRef)(VQ_IClassFactory* self);
  uint32_t (*Release)(VQ_IClassFactory* self);
  VQ_HRESULT (*CreateInstance)(VQ_IClassFactory* self, void* outer, const VQ_GUID* iid,
                               void** object);
  VQ_HRESULT (*LockServer)(VQ_IClassFactory* self, int32_t lock);
} VQ_IClassFactoryVtbl;
struct VQ_IClassFactory {
  const VQ_IClassFactoryVtbl* lpVtbl;
};

/* The function table: IUnknown's three, IDispatch's four (late binding; opaque here), then the
 * members in dispatch-id order. */
typedef struct VQ_IVQ_TovrinLVtbl {
  VQ_HRESULT (*QueryInterface)(VQ_IVQ_TovrinL* self, const VQ_GUID* iid, void** object);
  uint32_t (*AddRef)(VQ_IVQ_TovrinL* self);
  uint32_t (*Release)(VQ_IVQ_TovrinL* self);
  VQ_HRESULT (*GetTypeInfoCount)(VQ_IVQ_TovrinL* self, uint32_t* count);
  VQ_HRESULT (*GetTypeInfo)(VQ_IVQ_TovrinL* self, uint32_t index, uint32_t lcid, void** info);
  VQ_HRESULT (*GetIDsOfNames)(VQ_IVQ_TovrinL* self, const VQ_GUID* iid, VQ_OLECHAR** names,
                              uint32_t count, uint32_t lcid, int32_t* ids);
  VQ_HRESULT (*Invoke)(VQ_IVQ_TovrinL* self, int32_t id, const VQ_GUID* iid, uint32_t lcid,
                       uint16_t flags, void* params, void* result, void* excepInfo,
                       uint32_t* argErr);
)";
  for (const MemberInfo& m : vq::control::Members()) std::cout << Slot(m);
  std::cout << R"(} VQ_IVQ_TovrinLVtbl;
struct VQ_IVQ_TovrinL {
  const VQ_IVQ_TovrinLVtbl* lpVtbl;
};

)";
  std::cout << Guid("VQ_CLSID_VQ_TovrinL", vq::control::CLSID_VQ_TovrinL)
            << Guid("VQ_IID_IVQ_TovrinL", vq::control::IID_IVQ_TovrinL)
            << Guid("VQ_LIBID_VQ_TOVRINLib", vq::control::LIBID_VQ_TOVRINLib)
            << Guid("VQ_IID_IUnknown", IID_IUnknown) << Guid("VQ_IID_IDispatch", IID_IDispatch)
            << Guid("VQ_IID_IClassFactory", IID_IClassFactory);
  std::cout << R"(
typedef VQ_HRESULT (*VQ_DllGetClassObjectFn)(const VQ_GUID* clsid, const VQ_GUID* iid,
                                             void** object);

/* Automation strings (libVQ_TovrinBstr): malloc-based, interchangeable with the module's. */
VQ_BSTR SysAllocString(const VQ_OLECHAR* text);
VQ_BSTR SysAllocStringLen(const VQ_OLECHAR* text, uint32_t units);
VQ_BSTR SysAllocStringByteLen(const char* bytes, uint32_t byteCount);
uint32_t SysStringLen(VQ_BSTR text);
uint32_t SysStringByteLen(VQ_BSTR text);
void SysFreeString(VQ_BSTR text);

#ifdef __cplusplus
}
#endif

#endif /* VQ_TOVRIN_H */
)";
  return 0;
}
