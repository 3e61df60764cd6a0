// GetModuleFileName on Windows: GetModuleHandleExW(FROM_ADDRESS) and GetModuleFileNameA.
#include "platform/dynlib/module_file.h"

#include <windows.h>
#undef GetModuleFileName

#include <vector>

namespace vq::dynlib {

std::string GetModuleFileName(const void* address) {
  HMODULE module = nullptr;
  // The lookup leaves the module's reference count alone, so there is nothing to release.
  if (!GetModuleHandleExW(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCWSTR>(address), &module))
    return {};
  std::vector<char> name(MAX_PATH);
  for (;;) {
    const DWORD n = GetModuleFileNameA(module, name.data(), static_cast<DWORD>(name.size()));
    if (n == 0) return {};
    // A result as long as the buffer means the name was cut, so the buffer doubles from 260: 520,
    // 1040 and so on to 33280, after which the loop gives up.
    if (n < name.size()) return std::string(name.data(), n);
    if (name.size() >= 32768) return {};
    name.resize(name.size() * 2);
  }
}

}  // namespace vq::dynlib
