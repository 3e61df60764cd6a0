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

// The step, the file and errno's reason; called before anything else can change errno.
ErrorText Describe(const char* step, const std::filesystem::path& file) {
  return ErrorText(std::string(step) + " " + file.string() + ": " + std::strerror(errno));
}

// Describes the failed step and removes the temporary file it leaves.
ErrorText Abandon(const char* step, const std::filesystem::path& file,
                  const std::filesystem::path& temp) {
  ErrorText failure = Describe(step, file);
  ::unlink(temp.c_str());
  return failure;
}

}  // namespace

Result<void, ErrorText> CreatePrivateDirectories(const std::filesystem::path& dir) {
  std::filesystem::path partial;
  for (const auto& part : dir) {
    partial /= part;
    // mkdir's mode is filtered by the umask; a directory made here is set to 0700 afterwards.
    if (::mkdir(partial.c_str(), 0700) == 0) {
      if (::chmod(partial.c_str(), 0700) != 0) return Describe("cannot set the mode of", partial);
    } else if (errno != EEXIST) {
      return Describe("cannot create", partial);
    }
  }
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec))
    return ErrorText("cannot create " + dir.string() + ": not a directory");
  return {};
}

Result<void, ErrorText> WritePrivateFile(const std::filesystem::path& file,
                                         std::string_view content) {
  std::filesystem::path dir = file.parent_path();
  if (!dir.empty()) {
    if (auto made = CreatePrivateDirectories(dir); !made) return made;
  }
  std::filesystem::path temp = file;
  temp += TempSuffix();
  UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return Describe("cannot create", temp);
  // The mode given to open() is filtered by the umask; 0600 must hold whatever the umask is.
  if (::fchmod(fd.get(), 0600) != 0) return Abandon("cannot set the mode of", temp, temp);
  const char* data = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd.get(), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Abandon("cannot write", temp, temp);
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0)
    return Abandon("cannot write", temp, temp);
  if (::rename(temp.c_str(), file.c_str()) != 0) return Abandon("cannot replace", file, temp);
  return {};
}

bool IsPrivateFile(const std::filesystem::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace vq
