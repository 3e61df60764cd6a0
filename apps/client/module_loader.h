// Finding and loading the module as an automation client does.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/automation/com_types.h"
#include "platform/dynlib/dynlib.h"

namespace vq::client {

// The loaded module and its entry points; unloaded when the last owner lets go (and only when
// the module says it can be unloaded, as the platform's runtime does).
class LoadedModule {
 public:
  static std::shared_ptr<LoadedModule> Load(const std::filesystem::path& file, std::string* error);
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  const std::filesystem::path& file() const { return file_; }
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;
  DllRegisterServerFn registerServer = nullptr;
  DllUnregisterServerFn unregisterServer = nullptr;
  // VQSetCallerOrigin; null for a module without it.
  void (*setCallerOrigin)(const char* originUtf8) = nullptr;

 private:
  LoadedModule() = default;
  dynlib::LibraryHandle library_;
  std::filesystem::path file_;
};

// Where the module is: environment variable VQ_TOVRIN_MODULE; else the file its registration
// names (HKEY_CLASSES_ROOT\CLSID\{class}\InprocServer32), when a registration reader is set;
// else beside the running program (../lib, ../<libdir>); else the library search path.
std::filesystem::path FindModule();

// Lets the registration be consulted by FindModule (set by programs that can read the registry).
void SetRegistrationLookup(std::string (*lookup)());

}  // namespace vq::client
