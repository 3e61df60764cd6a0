// Windows: LoadTypeLibEx and RegisterTypeLib of oleaut32, UnRegisterTypeLib for removal. The
// system's declarations use its own GUID and string types, so this file declares the three
// functions with ours (the binary interface is the same).
#include "platform/automation/type_library.h"

#include <string>

namespace {

// Loads the library without registering it as a side effect, so that RegisterTypeLib can do that
// with the chosen help directory.
enum RegKind { REGKIND_NONE = 2 };
enum SysKind { SYS_WIN64 = 3 };

}  // namespace

extern "C" {
// The library comes back as IUnknown because registering it needs no more than the pointer and
// Release.
__declspec(dllimport) HRESULT __stdcall LoadTypeLibEx(const wchar_t* file, int kind,
                                                      IUnknown** typeLib);
__declspec(dllimport) HRESULT __stdcall RegisterTypeLib(IUnknown* typeLib, const wchar_t* path,
                                                        const wchar_t* helpDir);
__declspec(dllimport) HRESULT __stdcall UnRegisterTypeLib(const GUID& libid, WORD major,
                                                          WORD minor, LCID lcid, int sysKind);
__declspec(dllimport) HRESULT __stdcall LoadRegTypeLib(const GUID& libid, WORD major, WORD minor,
                                                       LCID lcid, IUnknown** typeLib);
__declspec(dllimport) int __stdcall MultiByteToWideChar(UINT codePage, DWORD flags,
                                                        const char* text, int length,
                                                        wchar_t* wide, int wideLength);
}

namespace vq::automation {
namespace {

constexpr UINT kAnsiCodePage = 0;  // CP_ACP: module paths are the system's ANSI text

// The first call measures and the second converts. Length -1 includes the terminator, so "abc"
// gives n = 4 and the string is cut back to 3 characters. A failed conversion and an empty text
// both give an empty string, which RegisterTypeLibrary answers with E_FAIL.
std::wstring Wide(const std::string& text) {
  const int n = MultiByteToWideChar(kAnsiCodePage, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kAnsiCodePage, 0, text.c_str(), -1, w.data(), n);
  w.resize(static_cast<std::size_t>(n - 1));
  return w;
}

}  // namespace

HRESULT RegisterTypeLibrary(const std::string& modulePath) {
  const std::wstring path = Wide(modulePath);
  if (path.empty()) return E_FAIL;
  IUnknown* library = nullptr;
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, &library);
  if (FAILED(hr)) return hr;
  // The separator stays in the help directory: for C:\vq\m.dll it is found at index 5 and the
  // first 6 characters, C:\vq\, are kept. A bare file name gives an empty directory.
  const auto sep = path.find_last_of(L"\\/:");
  const std::wstring helpDir = sep == std::wstring::npos ? std::wstring() : path.substr(0, sep + 1);
  hr = RegisterTypeLib(library, path.c_str(), helpDir.c_str());
  // Released before hr is returned, so the reference is dropped whether registration succeeded or
  // failed.
  library->Release();
  return hr;
}

void UnregisterTypeLibrary(const GUID& libid, std::uint16_t major, std::uint16_t minor, LCID lcid) {
  (void)UnRegisterTypeLib(libid, major, minor, lcid, SYS_WIN64);
}

// ITypeLib's function table: IUnknown's three, then GetTypeInfoCount, GetTypeInfo,
// GetTypeInfoType, GetTypeInfoOfGuid.
struct TypeLibTable : IUnknown {
  // Unlike its neighbours this returns the count itself, not an HRESULT. The first three functions
  // here hold the places that put GetTypeInfoOfGuid in slot 6.
  virtual UINT GetTypeInfoCount() = 0;
  virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** info) = 0;
  virtual HRESULT GetTypeInfoType(UINT index, int* kind) = 0;
  virtual HRESULT GetTypeInfoOfGuid(const GUID& guid, ITypeInfo** info) = 0;

 protected:
  ~TypeLibTable() = default;
};

ITypeInfo* LoadTypeInfo(const GUID& libid, std::uint16_t major, std::uint16_t minor, LCID lcid,
                        const IID& iid) {
  IUnknown* library = nullptr;
  if (FAILED(LoadRegTypeLib(libid, major, minor, lcid, &library)) || library == nullptr)
    return nullptr;
  ITypeInfo* info = nullptr;
  // The cast relies on the pointer being an ITypeLib, whose table TypeLibTable mirrors. Resetting
  // info on failure keeps the promise of null whatever the call left there.
  if (FAILED(static_cast<TypeLibTable*>(library)->GetTypeInfoOfGuid(iid, &info))) info = nullptr;
  library->Release();
  return info;
}

}  // namespace vq::automation
