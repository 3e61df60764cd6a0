// vq.exe: the Windows command-line automation client of the VQ_Tovrin module. It calls members of
// the module that regsvr32 registered (or the one VQ_TOVRIN_MODULE names), as `vq call` and
// `vq session` do on Linux.
#include <iostream>

#include "apps/client/module_loader.h"
#include "apps/vq/commands.h"
#include "control/interface/guids.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"

namespace vq::app {

std::string RegisteredModulePath() {
  auto server =
      registry::Key::Open(registry::HKEY_CLASSES_ROOT,
                          std::string("CLSID\\") + control::kClsidText + "\\InprocServer32");
  if (!server) return {};
  return server->ReadValue("").value_or(std::string());
}

}  // namespace vq::app

int main(int argc, char** argv) {
  CLI::App app{"vq - call the members of the VQ_Tovrin component"};
  app.require_subcommand(1);
  vq::app::AddCallCommand(app);
  vq::app::AddSessionCommand(app);
  vq::client::SetRegistrationLookup(&vq::app::RegisteredModulePath);
  if (std::string error = vq::settings::LoadError(); !error.empty()) {
    std::cerr << "vq: settings file: " << error << "\n";
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e);
  }
  return 0;
}
