/*
 * Judges a path from a single stat result, in order: existence, symbolic link, kind, owner, write
 * bits. The first test that fails supplies the text, so later problems go unmentioned.
 */
#include "platform/common/owner_check.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vq {

std::string UntrustedReason(const std::filesystem::path& path, PathKind kind, bool followLinks,
                            bool rootMayOwn) {
  struct stat st {};
  const int rc = followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
  const std::string name = path.string();
  if (rc != 0) return name + ": " + std::strerror(errno);
  // Only lstat can report a link; stat has already followed it.
  if (S_ISLNK(st.st_mode)) return name + ": is a symbolic link; refused";
  if (kind == PathKind::File && !S_ISREG(st.st_mode)) return name + ": not a regular file; refused";
  if (kind == PathKind::Folder && !S_ISDIR(st.st_mode)) return name + ": not a folder; refused";
  const uid_t me = ::geteuid();
  if (st.st_uid != me && !(rootMayOwn && st.st_uid == 0)) {
    return name + ": belongs to another user (uid " + std::to_string(st.st_uid) + "); refused";
  }
  // Mode 0664 has the group write bit 0020 and is refused, shown as "0664"; 0644 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return name + ": writable by other users (mode " + mode + "); refused (chmod go-w " + name +
           ")";
  }
  return {};
}

}  // namespace vq
