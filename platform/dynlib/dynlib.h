// Run-time loading of a shared library by file name and lookup of its exported names: the
// platform's LoadLibraryA, GetProcAddress and FreeLibrary, on dlopen, dlsym and dlclose.
//
// The platform counts loads per library: loading a file that is already loaded hands back the
// same library with its count raised by one, and every FreeLibrary lowers it; the library leaves
// the process only when its count reaches zero. Two owners of one file (each with its own
// LibraryHandle) can therefore release their handles in any order without pulling the library
// from under one another.
#pragma once

#include <string>

#include "platform/common/unique_resource.h"

namespace vq::dynlib {

// FreeLibrary: lowers the library's load count by one.
void FreeLibrary(void* library);

using LibraryHandle = UniqueResource<void*, FreeLibrary>;

// LoadLibrary: a bare file name ("libcrypto.so.3") is found by the system's library search
// (LD_LIBRARY_PATH, the loader cache, the default directories); a name with a "/" is a path.
// Every symbol the library needs is resolved now, so a library that cannot work fails here
// rather than on a later call. An empty handle when the file cannot be found or loaded.
LibraryHandle LoadLibrary(const std::string& file);

// GetProcAddress: the address of `name` as the library (or a library it was linked against)
// exports it; null when no such name is exported or the handle is empty.
void* GetProcAddress(const LibraryHandle& library, const char* name);

// GetProcAddress cast to the function type the caller declares for the name. The caller answers
// for the type matching the library's own declaration.
template <typename Function>
Function GetProcAddressAs(const LibraryHandle& library, const char* name) {
  return reinterpret_cast<Function>(GetProcAddress(library, name));
}

// True when the file is loaded in this process now; never loads it. (For diagnostics and tests
// of the load counts.)
bool IsLoaded(const std::string& file);

}  // namespace vq::dynlib
