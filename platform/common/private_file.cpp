#include "platform/common/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/common/temp_suffix.h"
#include "platform/common/unique_fd.h"

namespace vq {
namespace {

std::string Describe(const char* step, const std::filesystem::path& file) {
  return std::string(step) + " " + file.string() + ": " + std::strerror(errno);
}


}  // namespace

bool CreatePrivateDirectories(const std::filesystem::path& dir, std::string* error) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // mkdir's mode is filtered by the umask; a directory made here is set to 0700 afterwards.
    if (::mkdir(partial.c_str(), 0700) == 0) {
      if (::chmod(partial.c_str(), 0700) != 0) {
        *error = Describe("cannot set the mode of", partial);
        return false;
      }
    } else if (errno != EEXIST) {
      *error = Describe("cannot create", partial);
      return false;
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    *error = "cannot create " + dir.string() + ": not a directory";
    return false;
  }
  return true;
}

bool WritePrivateFile(const std::filesystem::path& file, std::string_view content,
                      std::string* error) {
  std::error_code ec;
  std::filesystem::path dir = file.parent_path();
  if (!dir.empty() && !CreatePrivateDirectories(dir, error)) return false;
  std::filesystem::path temp = file;
  temp += TempSuffix();
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) {
    *error = Describe("cannot create", temp);
    return false;
  }
  // The mode given to open() is filtered by the umask; 0600 must hold whatever the umask is.
  if (::fchmod(fd.get(), 0600) != 0) {
    *error = Describe("cannot set the mode of", temp);
    ::unlink(temp.c_str());
    return false;
  }
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = Describe("cannot write", temp);
      ::unlink(temp.c_str());
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
    *error = Describe("cannot write", temp);
    ::unlink(temp.c_str());
    return false;
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    *error = Describe("cannot replace", file);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

bool IsPrivateFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace vq
