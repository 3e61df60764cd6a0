#include "apps/cli/secret_option.h"

#include <cctype>

#include "platform/console/secret_input.h"

namespace vq::cli {

SecretOption::SecretOption(CLI::App* command, std::string name, std::string what, bool isNew)
    : name_(std::move(name)), what_(std::move(what)), isNew_(isNew) {
  auto* file = command->add_option("--" + name_ + "-file", file_,
                                   "Read the " + what_ + " from the first line of FILE");
  file->type_name("FILE");
  auto* fd = command->add_option("--" + name_ + "-fd", fd_,
                                 "Read the " + what_ + " from the first line of descriptor N");
  fd->type_name("N");
}

std::optional<SecretString> SecretOption::Get(std::string* error) const {
  if (!file_.empty() && fd_ >= 0) {
    if (error != nullptr) *error = "give --" + name_ + "-file or --" + name_ + "-fd, not both";
    return std::nullopt;
  }
  if (!file_.empty()) return console::ReadSecretFile(file_, error);
  if (fd_ >= 0) return console::ReadSecretDescriptor(fd_, error);
  if (!console::HasTerminal()) {
    if (error != nullptr)
      *error = "no terminal to ask for the " + what_ + " on: give --" + name_ + "-file or --" +
               name_ + "-fd";
    return std::nullopt;
  }
  std::string prompt = what_ + ": ";
  prompt[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(prompt[0])));
  auto secret = console::PromptSecret(prompt);
  if (!secret) {
    if (error != nullptr) *error = "no " + what_ + " was entered";
    return std::nullopt;
  }
  if (isNew_) {
    auto again = console::PromptSecret("Repeat the " + what_ + ": ");
    if (!again || again->view() != secret->view()) {
      if (error != nullptr) *error = "the two entries of the " + what_ + " differ";
      return std::nullopt;
    }
  }
  return secret;
}

}  // namespace vq::cli
