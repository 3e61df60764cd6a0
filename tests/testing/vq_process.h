// Running build/bin/vq from a test, with a settings file of the test's own.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/testing/fixtures.h"

namespace vq::testing {

// A settings file and a private home for one test's vq processes.
class VqEnvironment {
 public:
  explicit VqEnvironment(const std::string& settingsToml = "");
  const TempDir& dir() const { return dir_; }
  // The environment prefix for a shell command line.
  std::string Prefix() const;
  void WriteSettings(const std::string& settingsToml) const;

  // `vq session` with one JSON request per line; the answers, one per line.
  std::vector<nlohmann::json> Session(const std::vector<nlohmann::json>& requests) const;
  // `vq ARGS...` (already shell-quoted as needed); exit code and output.
  CommandResult Vq(const std::string& args) const;

 private:
  TempDir dir_;
};

std::filesystem::path VqBinary();

}  // namespace vq::testing
