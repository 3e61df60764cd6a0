// SymbolBinder fills a table of function pointers from the symbols of loaded libraries and tells
// whether every one was found, so a table is used whole or not at all.
#pragma once

#include <type_traits>

#include "platform/dynlib/dynlib.h"

namespace vq::dynlib {

// A library loaded for the rest of the process: never freed, not even when the module unloads,
// because what was made through it (contexts, modules it loaded in turn) may outlive any owner.
// The handle is empty when the file cannot be loaded.
inline const LibraryHandle& LoadLibraryForever(const char* file) {
  return *new LibraryHandle(LoadLibrary(file));
}

class SymbolBinder {
 public:
  // Binds from `library` until From names another.
  explicit SymbolBinder(const LibraryHandle& library) : from_(&library) {}

  void From(const LibraryHandle& library) { from_ = &library; }

  // Sets `function` to the symbol `name` of the current library (null when it is missing).
  template <typename Function>
  void Bind(Function& function, const char* name) {
    function = GetProcAddressAs<std::remove_reference_t<Function>>(*from_, name);
    complete_ = complete_ && function != nullptr;
  }

  // Whether every symbol bound so far was found.
  [[nodiscard]] bool complete() const { return complete_; }

 private:
  const LibraryHandle* from_;
  bool complete_ = true;
};

}  // namespace vq::dynlib
