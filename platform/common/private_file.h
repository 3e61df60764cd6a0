// Files only their owner may read: access tokens and other per-user records kept under DATA.
//
// WritePrivateFile replaces `file` with `content` so that no other user can ever open it: the
// bytes go to a new file created with mode 0600 (never an existing one, never through a symbolic
// link) that is then renamed over the target, so a reader sees the old content or the new, never
// a mix. The parent directory is created (mode 0700) when missing. A failure names the step that
// failed; the target is then unchanged.
//
// CreatePrivateDirectories makes every missing directory of `dir` with mode 0700 (directories
// that exist keep theirs), so the user's data folder is private whichever step makes it first. A
// failure names the directory it could not make.
//
// IsPrivateFile answers whether `file` is a regular file owned by this process's user that no
// one else may read or write (not a symbolic link).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/common/result.h"

namespace vq {

Result<void, ErrorText> WritePrivateFile(const std::filesystem::path& file,
                                         std::string_view content);
Result<void, ErrorText> CreatePrivateDirectories(const std::filesystem::path& dir);
bool IsPrivateFile(const std::filesystem::path& file);

}  // namespace vq
