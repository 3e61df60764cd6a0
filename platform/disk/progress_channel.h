// The progress channel: lines a long device operation writes for the program that started it.
//
// A program that calls the module in its own process (vq format) cannot see inside a member call
// that blocks for minutes. It announces a descriptor in the environment variable
// VQ_TOVRIN_PROGRESS_FD; the member, when that names a descriptor open for writing, writes one
// text line per step to it. Nothing is written when the variable is absent, so no other caller
// is affected. The lines never hold a secret.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/common/result.h"
#include "platform/common/unique_fd.h"

namespace vq::disk {

inline constexpr char kProgressFdVariable[] = "VQ_TOVRIN_PROGRESS_FD";

class ProgressWriter {
 public:
  // The descriptor VQ_TOVRIN_PROGRESS_FD names, when it is a decimal number of a descriptor open
  // for writing; nothing otherwise. The descriptor is not owned.
  static std::optional<ProgressWriter> FromEnvironment();
  // Writes `line` and a newline; best effort (a reader that went away is no error, and never
  // raises SIGPIPE when the descriptor is a socket).
  void WriteLine(std::string_view line) const;

 private:
  explicit ProgressWriter(int fd) : fd_(fd) {}
  int fd_;
};

// The reading side: a socket pair whose writing end is announced in VQ_TOVRIN_PROGRESS_FD.
class ProgressListener {
 public:
  // A failure says why when the pair cannot be made.
  static Result<std::unique_ptr<ProgressListener>, ErrorText> Start();
  ~ProgressListener();
  ProgressListener(const ProgressListener&) = delete;
  ProgressListener& operator=(const ProgressListener&) = delete;

  // Withdraws the announcement (restoring an earlier value) and closes the writing end, so that
  // ReadLine ends after the lines already written.
  void CloseWriter();
  // The next line without its newline; blocks; nothing at the end. One reader thread only.
  std::optional<std::string> ReadLine();

 private:
  ProgressListener(int readFd, int writeFd, std::optional<std::string> previous);
  UniqueFd readFd_;
  UniqueFd writeFd_;
  std::optional<std::string> previous_;
  std::string buffer_;
};

}  // namespace vq::disk
