// SecretOption: a password or PIN that a command needs, never taken from the command line: read
// from `--<name>-file FILE` or `--<name>-fd N` when given, else asked for on the terminal without
// echo (twice for a new secret, which must match).
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <string>

#include "platform/common/secret.h"

namespace vq::cli {

class SecretOption {
 public:
  // `name` is the option stem ("password", "pin", "new-pin"); `what` names the secret in help
  // texts and prompts, in the user's language (Tr("PFX password")).
  SecretOption(CLI::App* command, std::string name, std::string what, bool isNew = false);

  // The secret; nothing, with *error set, when none can be had.
  std::optional<SecretString> Get(std::string* error) const;
  // Whether a file or descriptor was named (the terminal is not needed then).
  bool Given() const { return !file_.empty() || fd_ >= 0; }

 private:
  std::string name_;
  std::string what_;
  bool isNew_;
  std::string file_;
  int fd_ = -1;
};

}  // namespace vq::cli
