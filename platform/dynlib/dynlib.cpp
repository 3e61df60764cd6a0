#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

namespace vq::dynlib {

void FreeLibrary(void* library) {
  if (library != nullptr) dlclose(library);
}

LibraryHandle LoadLibrary(const std::string& file) {
  if (file.empty()) return LibraryHandle();
  // RTLD_LOCAL: the library's names serve the lookups through this handle only, never the
  // symbol resolution of libraries loaded after it.
  return LibraryHandle(dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(const LibraryHandle& library, const char* name) {
  if (!library || name == nullptr) return nullptr;
  return dlsym(library.get(), name);
}

bool IsLoaded(const std::string& file) {
  if (file.empty()) return false;
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (library == nullptr) return false;
  dlclose(library);  // RTLD_NOLOAD still counted one load
  return true;
}

}  // namespace vq::dynlib
