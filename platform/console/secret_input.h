// Secret input for the vq command: passwords and PINs typed at the terminal without echo, or read
// from a file or an open descriptor, so that no secret ever has to stand on a command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/secret.h"

namespace vq::console {

// PromptSecret writes `prompt` to the controlling terminal and reads one line from it with echo
// turned off (and restored, also when the read fails). Nothing when the process has no terminal
// or the input ends before a line does.
std::optional<SecretString> PromptSecret(std::string_view prompt);

// ReadSecretFile reads the first line of `file` (without its line end). A failure says why the
// file cannot be read.
Result<SecretString, ErrorText> ReadSecretFile(const std::filesystem::path& file);

// ReadSecretDescriptor reads one line from the open descriptor `fd` (it is read byte by byte, so
// nothing past the line is consumed). A failure says why the descriptor cannot be read.
Result<SecretString, ErrorText> ReadSecretDescriptor(int fd);

// Whether the process has a controlling terminal to prompt on.
bool HasTerminal();
// Whether standard input is a terminal (a command that reads data from it then says so first).
bool StandardInputIsTerminal();

}  // namespace vq::console
