// Run-time loading on Windows: LoadLibraryExA, GetProcAddress and FreeLibrary themselves, which
// count loads per library as the header describes.
#include "platform/dynlib/dynlib.h"

#include <windows.h>
#undef LoadLibrary

namespace vq::dynlib {
namespace {

bool HasDirectory(const std::string& file) {
  return file.find_first_of("\\/") != std::string::npos;
}

}  // namespace

void FreeLibrary(void* library) {
  if (library != nullptr) ::FreeLibrary(static_cast<HMODULE>(library));
}

LibraryHandle LoadLibrary(const std::string& file) {
  if (file.empty()) return LibraryHandle();
  // A library named by path finds the libraries it needs beside itself first.
  const DWORD flags = HasDirectory(file) ? LOAD_WITH_ALTERED_SEARCH_PATH : 0;
  // No "cannot find" message box in front of a script host.
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(file.c_str(), nullptr, flags);
  SetErrorMode(previous);
  return LibraryHandle(module);
}

void* GetProcAddress(const LibraryHandle& library, const char* name) {
  if (!library || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library.get()), name));
}

bool IsLoaded(const std::string& file) {
  return !file.empty() && GetModuleHandleA(file.c_str()) != nullptr;
}

}  // namespace vq::dynlib
