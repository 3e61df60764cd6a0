// The subcommands of vq. Each lives in its own file and adds itself to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace vq::app {

void AddCallCommand(CLI::App& app);
void AddSessionCommand(CLI::App& app);
void AddSignCommand(CLI::App& app);
void AddVerifyCommand(CLI::App& app);
void AddStoreCommand(CLI::App& app);
void AddTokenCommand(CLI::App& app);
void AddMembersCommand(CLI::App& app);
void AddDemoCommand(CLI::App& app);
void AddManpageCommand(CLI::App& app);

}  // namespace vq::app
