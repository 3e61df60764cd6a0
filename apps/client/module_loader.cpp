/*
 * Picks the file that holds the module and turns it into a library handle plus entry points under
 * shared ownership. FindModule only chooses a path; Load opens the path it is given and answers
 * null, with a text in *error if the caller passed one. The registration reader is one pointer for
 * the whole process, so it must be set before the first search that should use it.
 */
#include "apps/client/module_loader.h"

#include <cstdlib>
#include <system_error>

#include "platform/dynlib/dynlib.h"
#include "platform/text/translation.h"

namespace vq::client {
namespace {

std::string (*g_registrationLookup)() = nullptr;

std::filesystem::path RunningProgramDirectory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : exe.parent_path();
}

}  // namespace

void SetRegistrationLookup(std::string (*lookup)()) {
  g_registrationLookup = lookup;
}

std::filesystem::path FindModule() {
  // The override is returned without a check that it exists, so a wrong path ends in a load error
  // instead of quietly picking another module. An empty value counts as unset.
  if (const char* env = std::getenv("VQ_TOVRIN_MODULE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  if (g_registrationLookup != nullptr) {
    std::filesystem::path registered = g_registrationLookup();
    if (!registered.empty() && std::filesystem::exists(registered, ec)) return registered;
  }
  const auto dir = RunningProgramDirectory();
  if (!dir.empty()) {
    for (const auto& candidate : {dir / ".." / "lib" / "libVQ_Tovrin.so",
                                  dir / ".." / VQ_INSTALL_LIBDIR / "libVQ_Tovrin.so",
                                  dir / ".." / VQ_MODULE_INSTALL_DIR / "libVQ_Tovrin.so"}) {
      if (std::filesystem::exists(candidate, ec))
        return std::filesystem::weakly_canonical(candidate, ec);
    }
  }
  return "libVQ_Tovrin.so";
}

std::shared_ptr<LoadedModule> LoadedModule::Load(const std::filesystem::path& file,
                                                 std::string* error) {
  dynlib::LibraryHandle library = dynlib::LoadLibrary(file.string());
  if (!library) {
    if (error != nullptr) *error = text::Tr("cannot load the module {0}", {file.string()});
    return nullptr;
  }
  std::shared_ptr<LoadedModule> module(new LoadedModule());
  module->getClassObject =
      dynlib::GetProcAddressAs<DllGetClassObjectFn>(library, "DllGetClassObject");
  module->canUnloadNow = dynlib::GetProcAddressAs<DllCanUnloadNowFn>(library, "DllCanUnloadNow");
  module->registerServer =
      dynlib::GetProcAddressAs<DllRegisterServerFn>(library, "DllRegisterServer");
  module->unregisterServer =
      dynlib::GetProcAddressAs<DllUnregisterServerFn>(library, "DllUnregisterServer");
  module->setCallerOrigin =
      dynlib::GetProcAddressAs<void (*)(const char*)>(library, "VQSetCallerOrigin");
  module->file_ = file;
  // Only these two entry points are required. The others may stay null, so test them before
  // calling.
  if (module->getClassObject == nullptr || module->canUnloadNow == nullptr) {
    if (error != nullptr)
      *error = text::Tr("{0} is not the VQ_Tovrin module (no DllGetClassObject)", {file.string()});
    return nullptr;  // the handle goes with `library`
  }
  // Moved in only after the checks: on the return above library_ is still empty, so the destructor
  // does not call canUnloadNow.
  module->library_ = std::move(library);
  return module;
}

LoadedModule::~LoadedModule() {
  // As the platform's runtime does: the module leaves only when it says it can.
  if (library_ && canUnloadNow != nullptr && canUnloadNow() != S_OK) library_.release();
}

}  // namespace vq::client
