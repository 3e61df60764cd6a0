// Whether a file or folder that the component reads its code or its records from can be trusted,
// judged as ssh and sudo judge theirs.
//
// UntrustedReason answers why `path` must not be used, or an empty text when it may: it must exist
// (as a regular file or a folder, as `kind` asks), belong to this process's user (or to root, when
// `rootMayOwn`), and be writable by nobody else (no group or other write bit). A symbolic link is
// refused when `followLinks` is false, otherwise judged by what it points at. The text names the
// path and what is wrong with it.
#pragma once

#include <filesystem>
#include <string>

namespace vq {

enum class PathKind { File, Folder };

std::string UntrustedReason(const std::filesystem::path& path, PathKind kind, bool followLinks,
                            bool rootMayOwn);

}  // namespace vq
