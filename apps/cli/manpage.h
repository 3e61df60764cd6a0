// ManPage: the vq(1) manual page in roff, made from the same CLI11 application whose --help
// people read, so the two cannot say different things.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace vq::cli {

// Walks `app` and its subcommands (hidden ones, with an empty group, are left out). `extra` is
// roff text appended before SEE ALSO (EXIT STATUS, ENVIRONMENT, FILES sections).
std::string ManPage(const CLI::App& app, const std::string& version, const std::string& extra);

// Escapes text for roff: backslashes, and a leading "." or "'".
std::string RoffEscape(const std::string& text);

}  // namespace vq::cli
