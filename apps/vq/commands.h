// The subcommands of vq. Each lives in its own file and adds itself to the application.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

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
void AddFormatCommand(CLI::App& app);
void AddBridgeCommand(CLI::App& app);
void AddRegCommand(CLI::App& app);
void AddRegsvrCommand(CLI::App& app);
void AddResetCommand(CLI::App& app);

// The module file that the registration names (HKEY_CLASSES_ROOT\CLSID\{class}\InprocServer32);
// empty when the module is not registered.
std::string RegisteredModulePath();

}  // namespace vq::app
