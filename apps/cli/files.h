// Reading what a command works on (texts, PFX and certificate files, standard input) and writing
// what it gives back, with errors in words.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/common/bytes.h"

namespace vq::cli {

// The bytes of `file`, or of standard input when `file` is "-".
std::optional<Bytes> ReadInput(const std::filesystem::path& file, std::string* error);
std::optional<std::string> ReadInputText(const std::filesystem::path& file, std::string* error);

// Writes `bytes` to `file` (replacing it); private files are readable by their owner only.
bool WriteOutput(const std::filesystem::path& file, ByteSpan bytes, bool privateFile,
                 std::string* error);

}  // namespace vq::cli
