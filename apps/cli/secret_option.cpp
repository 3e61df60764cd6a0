/*
 * Registers a file option and a descriptor option for one secret and obtains the secret on demand.
 * CLI11 writes the parsed values straight into file_ and fd_, so the object must stay where it is
 * until parsing is done, and Get belongs after that. A named source is final: when reading it
 * fails, Get returns the error and does not turn to the terminal.
 */
#include "apps/cli/secret_option.h"

#include "platform/console/secret_input.h"
#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;

SecretOption::SecretOption(CLI::App* command, std::string name, std::string what, bool isNew)
    : name_(std::move(name)), what_(std::move(what)), isNew_(isNew) {
  auto* file = command->add_option("--" + name_ + "-file", file_,
                                   Tr("Read the {0} from the first line of FILE", {what_}));
  file->type_name("FILE");
  auto* fd = command->add_option("--" + name_ + "-fd", fd_,
                                 Tr("Read the {0} from the first line of descriptor N", {what_}));
  fd->type_name("N");
}

std::optional<SecretString> SecretOption::Get(std::string* error) const {
  // fd_ starts at -1, so descriptor 0 (standard input) counts as given.
  if (!file_.empty() && fd_ >= 0) {
    if (error != nullptr) *error = Tr("give --{0}-file or --{0}-fd, not both", {name_});
    return std::nullopt;
  }
  if (!file_.empty() || fd_ >= 0) {
    auto read =
        !file_.empty() ? console::ReadSecretFile(file_) : console::ReadSecretDescriptor(fd_);
    if (!read) {
      if (error != nullptr) *error = read.message();
      return std::nullopt;
    }
    return std::move(read).value();
  }
  // Tested before prompting, so that a run without a terminal names the options that work there.
  if (!console::HasTerminal()) {
    if (error != nullptr)
      *error =
          Tr("no one to answer: there is no terminal to ask for the {0} on; give "
             "--{1}-file FILE or --{1}-fd N",
             {what_, name_});
    return std::nullopt;
  }
  const std::string prompt = Tr("{0}: ", {what_});
  auto secret = console::PromptSecret(prompt);
  if (!secret) {
    if (error != nullptr) *error = Tr("no {0} was entered", {what_});
    return std::nullopt;
  }
  if (isNew_) {
    auto again = console::PromptSecret(Tr("Repeat the {0}: ", {what_}));
    // A missing second entry is tested first, as it has no text to compare, and counts as a
    // mismatch.
    if (!again || again->view() != secret->view()) {
      if (error != nullptr) *error = Tr("the two entries of the {0} differ", {what_});
      return std::nullopt;
    }
  }
  return secret;
}

}  // namespace vq::cli
