// vq: a command-line automation client of the VQ_Tovrin module.
#include <iostream>
#include <string_view>
#include <utility>

#include "apps/cli/command_line.h"
#include "apps/client/module_loader.h"
#include "apps/vq/commands.h"
#include "platform/common/memory_privacy.h"
#include "platform/registry/registry.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace {

using AddCommand = void (*)(CLI::App&);

// Every command, in the order the help lists them.
constexpr std::pair<std::string_view, AddCommand> kCommands[] = {
    {"call", vq::app::AddCallCommand},       {"session", vq::app::AddSessionCommand},
    {"sign", vq::app::AddSignCommand},       {"verify", vq::app::AddVerifyCommand},
    {"store", vq::app::AddStoreCommand},     {"token", vq::app::AddTokenCommand},
    {"members", vq::app::AddMembersCommand}, {"demo", vq::app::AddDemoCommand},
    {"manpage", vq::app::AddManpageCommand}, {"reg", vq::app::AddRegCommand},
    {"format", vq::app::AddFormatCommand},   {"regsvr", vq::app::AddRegsvrCommand},
    {"bridge", vq::app::AddBridgeCommand},   {"reset", vq::app::AddResetCommand},
};

// A run that names its command builds that command alone: the others' options and translated
// texts would cost every short `vq call` more than the call itself. Help for vq itself, the
// manual page (made from the whole tree) and anything unknown get every command.
void AddCommands(CLI::App& app, std::string_view first) {
  if (first != "manpage") {
    for (const auto& [name, add] : kCommands) {
      if (name == first) {
        add(app);
        return;
      }
    }
  }
  for (const auto& [name, add] : kCommands) add(app);
}

}  // namespace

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
  AddCommands(app, argc > 1 ? std::string_view(argv[1]) : std::string_view());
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
