// The progress channel is not offered on Windows: no Windows client follows a format in its own
// process, so no line is ever written and no listener can be started.
#include "platform/disk/progress_channel.h"

namespace vq::disk {

std::optional<ProgressWriter> ProgressWriter::FromEnvironment() {
  return std::nullopt;
}

void ProgressWriter::WriteLine(std::string_view) const {}

Result<std::unique_ptr<ProgressListener>, ErrorText> ProgressListener::Start() {
  return ErrorText("the progress channel is not available on Windows");
}

ProgressListener::ProgressListener(int readFd, int writeFd, std::optional<std::string> previous)
    : readFd_(readFd), writeFd_(writeFd), previous_(std::move(previous)) {}

ProgressListener::~ProgressListener() = default;

void ProgressListener::CloseWriter() {}

std::optional<std::string> ProgressListener::ReadLine() {
  return std::nullopt;
}

}  // namespace vq::disk
