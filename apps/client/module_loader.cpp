#include "apps/client/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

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
  if (const char* env = std::getenv("VQ_TOVRIN_MODULE"); env != nullptr && *env != '\0') return env;
  std::error_code ec;
  if (g_registrationLookup != nullptr) {
    std::filesystem::path registered = g_registrationLookup();
    if (!registered.empty() && std::filesystem::exists(registered, ec)) return registered;
  }
  const auto dir = RunningProgramDirectory();
  if (!dir.empty()) {
    for (const auto& candidate : {dir / ".." / "lib" / "libVQ_Tovrin.so",
                                  dir / ".." / VQ_INSTALL_LIBDIR / "libVQ_Tovrin.so"}) {
      if (std::filesystem::exists(candidate, ec))
        return std::filesystem::weakly_canonical(candidate, ec);
    }
  }
  return "libVQ_Tovrin.so";
}

std::shared_ptr<LoadedModule> LoadedModule::Load(const std::filesystem::path& file,
                                                 std::string* error) {
  void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) *error = "cannot load the module " + file.string() + ": " + dlerror();
    return nullptr;
  }
  std::shared_ptr<LoadedModule> module(new LoadedModule());
  module->handle_ = handle;
  module->file_ = file;
  module->getClassObject =
      reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
  module->canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
  module->registerServer =
      reinterpret_cast<DllRegisterServerFn>(dlsym(handle, "DllRegisterServer"));
  module->unregisterServer =
      reinterpret_cast<DllUnregisterServerFn>(dlsym(handle, "DllUnregisterServer"));
  if (module->getClassObject == nullptr || module->canUnloadNow == nullptr) {
    if (error != nullptr)
      *error = file.string() + " is not the VQ_Tovrin module (no DllGetClassObject)";
    return nullptr;
  }
  return module;
}

LoadedModule::~LoadedModule() {
  if (handle_ != nullptr && (canUnloadNow == nullptr || canUnloadNow() == S_OK)) dlclose(handle_);
}

}  // namespace vq::client
