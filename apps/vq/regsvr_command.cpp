// vq regsvr [-u] [MODULE]: registers or unregisters the module as regsvr32 does, by loading it and
// calling its DllRegisterServer or DllUnregisterServer.
#include <cstdio>
#include <iostream>

#include "apps/client/module_loader.h"
#include "apps/vq/commands.h"
#include "control/interface/guids.h"
#include "platform/registry/registry.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// regsvr32's exit codes.
constexpr int kLoadFailed = 3;
constexpr int kEntryMissing = 4;
constexpr int kCallFailed = 5;

struct RegsvrOptions {
  bool unregister = false;
  std::string module;
};

// The module this vq was built or installed with, not whichever one is registered now.
std::filesystem::path DefaultModule() {
  std::error_code ec;
  // On Linux this link names the file of the running program, wherever it was started from. For
  // /usr/bin/vq the candidate is /usr/bin/../lib/libVQ_Tovrin.so, which weakly_canonical turns
  // into /usr/lib/libVQ_Tovrin.so.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto beside = exe.parent_path() / ".." / "lib" / "libVQ_Tovrin.so";
    if (std::filesystem::exists(beside, ec)) return std::filesystem::weakly_canonical(beside, ec);
  }
  // Reached when the link cannot be read or no module lies in that place.
  return client::FindModule();
}

// Loads the module, looks up the entry point and calls it, in that order, and returns at the first
// step that fails with 3, 4 or 5.
int RunRegsvr(const RegsvrOptions& o) {
  const std::filesystem::path file =
      o.module.empty() ? DefaultModule() : std::filesystem::path(o.module);
  const char* entry = o.unregister ? "DllUnregisterServer" : "DllRegisterServer";
  std::string error;
  auto module = client::LoadedModule::Load(file, &error);
  if (!module) {
    std::cerr << "vq regsvr: " << error << "\n";
    return kLoadFailed;
  }
  auto fn = o.unregister ? module->unregisterServer : module->registerServer;
  if (fn == nullptr) {
    std::cerr << "vq regsvr: " << Tr("{0} has no entry point {1}", {file.string(), entry}) << "\n";
    return kEntryMissing;
  }
  const HRESULT hr = fn();
  // Only S_OK passes: another success code, such as S_FALSE, is also reported as a failure.
  if (hr != S_OK) {
    // The text 0x, eight hex digits and the final zero take 11 of the 16 bytes. HRESULT is signed,
    // and the cast to unsigned lets E_FAIL print as 0x80004005.
    char code[16];
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(hr));
    std::cerr << "vq regsvr: "
              << Tr("{0} in {1} failed. Return code was: {2}", {entry, file.string(), code})
              << "\n";
    return kCallFailed;
  }
  std::cout << Tr("{0} in {1} succeeded.", {entry, file.string()}) << "\n";
  return 0;
}

}  // namespace

// main gives this function to the module loader as its registration lookup. An empty result means
// that no path was found, whether the key or its value is missing.
std::string RegisteredModulePath() {
  auto server =
      registry::Key::Open(registry::HKEY_CLASSES_ROOT,
                          std::string("CLSID\\") + control::kClsidText + "\\InprocServer32");
  if (!server) return {};
  return server->ReadValue("").value_or(std::string());
}

void AddRegsvrCommand(CLI::App& app) {
  auto options = std::make_shared<RegsvrOptions>();
  CLI::App* cmd = app.add_subcommand(
      "regsvr",
      Tr("Register the module (its class, program ids, categories and type library under "
         "HKEY_CLASSES_ROOT), or with -u unregister it, as regsvr32 does. Exit codes: 0 done, "
         "3 the module cannot be loaded, 4 it lacks the entry point, 5 the entry point failed"));
  cmd->add_flag("-u,--unregister", options->unregister, Tr("Unregister instead"));
  cmd->add_option("module", options->module,
                  Tr("The module file; default: libVQ_Tovrin.so in ../lib beside this program"));
  // The callback holds its own reference to the options, since the parser writes into them after
  // this function has returned.
  cmd->callback([options] { throw CLI::RuntimeError(RunRegsvr(*options)); });
}

}  // namespace vq::app
