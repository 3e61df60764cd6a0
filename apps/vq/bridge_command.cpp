// vq bridge: the local web bridge in the foreground; vq bridge origins: the origins the local
// user allowed or refused, and revoking them.

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "apps/bridge/bridge_settings.h"
#include "apps/bridge/host_check.h"
#include "apps/bridge/origin_decisions.h"
#include "apps/bridge/origin_workers.h"
#include "apps/client/session_engine.h"
#include "apps/vq/commands.h"
#include "platform/common/child_process.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

struct OriginsOptions {
  std::vector<std::string> revoke;
  bool revokeAll = false;
};

// Works in one of three modes: forget everything, forget the given origins, or, with neither
// option, list what is known. --revoke-all wins when both options are given. Returns the exit
// status.
int RunOrigins(const OriginsOptions& o) {
  bridge::OriginDecisions decisions(bridge::DefaultOriginDecisionsFile());
  std::string error;
  if (o.revokeAll) {
    if (!decisions.RevokeAll(&error)) {
      std::cerr << "vq bridge origins: " << error << "\n";
      return 1;
    }
    std::cout << Tr("forgot every remembered origin; each is asked about again") << "\n";
    return 0;
  }
  int status = 0;
  for (const std::string& given : o.revoke) {
    // Text that cannot be normalized is looked up as it was typed.
    std::string origin = bridge::NormalizeOrigin(given).value_or(given);
    // A false answer has two meanings. With an empty error the origin was not in the list, and the
    // loop goes on: if the second of three is unknown, the other two are still handled and the
    // status is 1. With an error text the loop stops at once.
    if (decisions.Revoke(origin, &error)) {
      std::cout << Tr("forgot {0}; it is asked about again", {origin}) << "\n";
    } else if (error.empty()) {
      std::cerr << "vq bridge origins: " << Tr("{0} was neither allowed nor refused", {origin})
                << "\n";
      status = 1;
    } else {
      std::cerr << "vq bridge origins: " << error << "\n";
      return 1;
    }
  }
  if (!o.revoke.empty()) return status;

  auto remembered = decisions.Load(&error);
  if (!remembered) {
    std::cerr << "vq bridge origins: " << error << "\n"
              << Tr("(`vq bridge origins --revoke-all` starts a new list)") << "\n";
    return 1;
  }
  std::string settingsError;
  bridge::BridgeSettings settings = bridge::LoadBridgeSettings(&settingsError);
  // Listed with their source because the revoke options act on the remembered decisions, not on
  // this setting.
  for (const std::string& origin : settings.allowedOrigins) {
    std::cout << Tr("allowed  {0}  (setting bridge.allowed_origins)",
                    {bridge::NormalizeOrigin(origin).value_or(origin)})
              << "\n";
  }
  for (const auto& [origin, allowed] : *remembered) {
    std::cout << (allowed ? Tr("allowed  {0}", {origin}) : Tr("refused  {0}", {origin})) << "\n";
  }
  if (remembered->empty() && settings.allowedOrigins.empty()) {
    std::cout << Tr("no origin has been allowed or refused yet") << "\n";
  }
  return 0;
}

// vq-bridge, beside this program.
std::string BridgeProgram() {
  return (RunningProgram().parent_path() / "vq-bridge").string();
}

}  // namespace

// The callbacks run during the later parse, after this function has returned. The option values
// are therefore held in shared pointers that the callbacks copy; references to locals would
// dangle.
void AddBridgeCommand(CLI::App& app) {
  CLI::App* bridge = app.add_subcommand(
      "bridge",
      Tr("Run the local web bridge in the foreground: web pages on this computer call the control "
         "through it (http://127.0.0.1:PORT, setting bridge.port)"));
  // No subcommand is allowed, since plain `vq bridge` starts the bridge itself.
  bridge->require_subcommand(0, 1);
  // -1 means the option was not given. It lies outside the accepted range, whereas 0 is a valid
  // choice.
  auto port = std::make_shared<int>(-1);
  bridge
      ->add_option("--port", *port,
                   Tr("Listen on this port instead of setting bridge.port (0 to 65535; 0: any)"))
      ->type_name("PORT")
      ->check(CLI::Range(0, 65535).description(""));

  auto options = std::make_shared<OriginsOptions>();
  CLI::App* origins = bridge->add_subcommand(
      "origins", Tr("List the web origins the local user allowed or refused, or forget them"));
  origins->add_option("--revoke", options->revoke, Tr("Forget the answer for ORIGIN (ask again)"))
      ->type_name("ORIGIN");
  origins->add_flag("--revoke-all", options->revokeAll, Tr("Forget every remembered answer"));
  // Thrown for status 0 as well: the exception is how CLI11 carries an exit code out of the parse.
  origins->callback([options] { throw CLI::RuntimeError(RunOrigins(*options)); });

  // The process of one caller's control objects, started by the bridge itself (not for users).
  CLI::App* worker = bridge->add_subcommand("worker", "");
  // An empty group name keeps the subcommand out of CLI11's help.
  worker->group("");
  worker->callback([] {
    // Standard input and output are the worker's channel, so other output must not go to std::cout
    // here.
    int code = bridge::RunBridgeWorker(
        [](const std::string&, std::string* error) { return client::SessionEngine::Open(error); },
        std::cin, std::cout);
    throw CLI::RuntimeError(code);
  });

  bridge->callback([origins, worker, port] {
    // A parent's callback can run for a parse that named a subcommand too; without this test, that
    // could start the bridge as well.
    if (origins->parsed() || worker->parsed()) return;
    // The bridge's own program takes this process over: same process id (a service manager and
    // whoever started us keep waiting on it), same descriptors (socket activation), same
    // environment.
    const std::string program = BridgeProgram();
    std::vector<std::string> args = {program};
    // `vq bridge --port 8080` becomes `vq-bridge --port 8080`. Without the option nothing is
    // passed on, which leaves the choice to the bridge.
    if (*port >= 0) args.insert(args.end(), {"--port", std::to_string(*port)});
    // Text still in the stream's buffer would be lost when the process image is replaced.
    std::cout.flush();
    // Comes back only on failure, with the reason, so what follows is the error path.
    const std::string why = ReplaceProcess(program, args);
    std::cerr << "vq bridge: " << Tr("cannot run {0}: {1}", {program, why}) << "\n";
    throw CLI::RuntimeError(1);
  });
}

}  // namespace vq::app
