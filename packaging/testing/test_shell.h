// Shell helpers of the packaging tests.
#pragma once

#include <filesystem>
#include <string>

#include "tests/testing/fixtures.h"

namespace vq::testing {

inline std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

// Inside braces, so that the command's own redirections win over the one Run adds.
inline CommandResult Sh(const std::string& commandLine) {
  return Run("{ " + commandLine + "; }");
}

// The environment of installed programs: no settings file, a data folder of the test's own.
inline std::string Isolated(const TempDir& dir) {
  return "env -u SOFTHSM2_CONF VQ_TOVRIN_CONFIG=" + Q(dir / "none.toml") +
         " HOME=" + Q(dir / "home") + " XDG_DATA_HOME=" + Q(dir / "data") +
         " XDG_CONFIG_HOME=" + Q(dir / "config") + " USER=tester ";
}

}  // namespace vq::testing
