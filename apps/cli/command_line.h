// The command line of vq in the user's language: help headings and CLI11's own errors told with
// the component's texts, and every command-line error ending with exit code 2.
#pragma once

#include <CLI/CLI.hpp>
#include <memory>

namespace vq::cli {

// Sets the help headings, the help flags and the error output of `app` (before its subcommands
// are added, so that they inherit them).
void UseTranslatedCommandLine(CLI::App& app);

// What CLI::App::parse threw, ended the way the README gives: help and version on standard
// output with 0, a command's own exit code as it is, every other error on standard error with a
// hint and code 2.
int ExitOfParse(const CLI::App& app, const CLI::ParseError& error);

}  // namespace vq::cli
