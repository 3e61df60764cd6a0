// The subcommands of vq. Each lives in its own file and adds itself to the application.
#pragma once

#include <CLI/CLI.hpp>

namespace vq::app {

void AddCallCommand(CLI::App& app);
void AddSessionCommand(CLI::App& app);
void AddFormatCommand(CLI::App& app);

}  // namespace vq::app
