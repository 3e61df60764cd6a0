// DriveIo: the system calls through which the Linux drive backend reaches disk nodes, so that
// tests can put a scripted disk behind them.
#pragma once

#include <filesystem>
#include <memory>

namespace vq::drives {

class DriveIo {
 public:
  virtual ~DriveIo() = default;
  // open(2) of a disk node for asking it; a descriptor, or -1.
  virtual int Open(const std::filesystem::path& node) = 0;
  // ioctl(2); 0 on success as the system call answers.
  virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
  virtual void Close(int fd) = 0;
};

// The real system calls. Nodes are opened read-only and non-blocking: asking a disk for its
// identity needs neither writing nor a medium.
std::shared_ptr<DriveIo> SystemDriveIo();

// An open descriptor of a DriveIo, closed when destroyed.
class DriveFd {
 public:
  DriveFd(std::shared_ptr<DriveIo> io, int fd) : io_(std::move(io)), fd_(fd) {}
  DriveFd(const DriveFd&) = delete;
  DriveFd& operator=(const DriveFd&) = delete;
  ~DriveFd() {
    if (fd_ >= 0) io_->Close(fd_);
  }
  int get() const { return fd_; }
  DriveIo& io() const { return *io_; }

 private:
  std::shared_ptr<DriveIo> io_;
  int fd_;
};

}  // namespace vq::drives
