/*
 * Moves whole files or standard input into memory and writes results back in binary mode. Failures
 * come back as an empty optional or false, with a translated message if the caller passed a
 * non-null error pointer. ReadInputText builds on ReadInput and keeps the bytes exactly as read,
 * with no change of encoding or line ends.
 */
#include "apps/cli/files.h"

#include <cerrno>
#include <fstream>
#include <iostream>
#include <iterator>
#include <system_error>

#include "platform/text/translation.h"

namespace vq::cli {

using text::Tr;

std::optional<Bytes> ReadInput(const std::filesystem::path& file, std::string* error) {
  if (file == "-") {
    std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    return Bytes(all.begin(), all.end());
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    if (error != nullptr)
      *error = Tr("cannot read {0}: {1}; check the name and that you may read it",
                  {file.string(), std::generic_category().message(errno)});
    return std::nullopt;
  }
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::optional<std::string> ReadInputText(const std::filesystem::path& file, std::string* error) {
  auto bytes = ReadInput(file, error);
  if (!bytes) return std::nullopt;
  return std::string(bytes->begin(), bytes->end());
}

bool WriteOutput(const std::filesystem::path& file, ByteSpan bytes, bool privateFile,
                 std::string* error) {
  std::error_code ec;
  if (privateFile) {
    // Created empty and closed to the group and others before anything secret goes in.
    { std::ofstream created(file, std::ios::binary | std::ios::trunc); }
    // Replaces the whole mode, so an existing file also loses its group and other permissions.
    std::filesystem::permissions(
        file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  }
  // Truncating an existing file keeps its permissions, so the mode set above still holds while the
  // bytes are written.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a write that fails only at that point still shows in the stream
  // state tested next.
  out.close();
  if (!out || ec) {
    if (error != nullptr) *error = Tr("cannot write {0}", {file.string()});
    return false;
  }
  return true;
}

}  // namespace vq::cli
