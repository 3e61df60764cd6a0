// vq: a command-line automation client of the VQ_Tovrin module.
#include <iostream>

#include "apps/cli/command_line.h"
#include "apps/client/module_loader.h"
#include "apps/vq/commands.h"
#include "platform/common/memory_privacy.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape): what no command catches ends vq through std::terminate, which names it
  vq::text::UseLanguageOfEnvironment();
  // Passwords and PINs pass through vq (and the bridge it runs): no core file, no debugger of
  // another of the user's processes may read them.
  if (vq::KeepMemoryPrivate() != vq::PrivacyStatus::Ok) {
    std::cerr << vq::text::Tr("vq: cannot keep this process's memory private") << "\n";
    return 2;
  }
  CLI::App app{vq::text::Tr("vq - sign text and manage credentials with the VQ_Tovrin component")};
  vq::cli::UseTranslatedCommandLine(app);
  app.require_subcommand(1);
  app.set_help_all_flag("--help-all", vq::text::Tr("Show the help of every command"));
  vq::app::AddCallCommand(app);
  vq::app::AddSessionCommand(app);
  vq::app::AddSignCommand(app);
  vq::app::AddVerifyCommand(app);
  vq::app::AddStoreCommand(app);
  vq::app::AddTokenCommand(app);
  vq::app::AddMembersCommand(app);
  vq::app::AddDemoCommand(app);
  vq::app::AddManpageCommand(app);
  vq::app::AddRegCommand(app);
  vq::app::AddFormatCommand(app);
  vq::app::AddRegsvrCommand(app);
  vq::app::AddBridgeCommand(app);
  vq::app::AddResetCommand(app);
  vq::client::SetRegistrationLookup(&vq::app::RegisteredModulePath);

  // A settings file that cannot be read is an error to show, not a reason to run on defaults.
  if (std::string error = vq::settings::LoadError(); !error.empty()) {
    std::cerr << vq::text::Tr("vq: settings file: {0}", {error}) << "\n";
    return 2;
  }
  // The members refuse such a registry with their store codes; the user learns here which path
  // to mend.
  if (std::string why = vq::registry::UntrustedLocation(); !why.empty()) {
    std::cerr << "vq: registry: " << why << "\n";
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return vq::cli::ExitOfParse(app, e);
  }
  return 0;
}
