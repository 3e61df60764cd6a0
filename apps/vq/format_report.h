// FormatReport: the words `vq format` prints while a format runs and after it.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "device/channel/progress_lines.h"

namespace vq::app {

class FormatReport {
 public:
  explicit FormatReport(std::ostream& out) : out_(out) {}

  // One progress event from the member, as it arrives. The three reads at open come before the
  // token's form (and so the number of commands) is known; they are shown once it is.
  void Show(const device::ProgressEvent& event);

  bool heardAnything() const { return heard_; }
  int chosenIndex() const { return chosenIndex_; }
  int commandsSeen() const { return seen_; }
  int commandsRefused() const { return refused_; }
  int totalCommands() const { return total_; }

  // The outcome of VQFormatKey in words; returns the exit code of `vq format`.
  int Conclude(int result);

 private:
  void ShowCommand(const device::ProgressEvent& event);

  struct Failure {
    int number;
    std::string name, why;
  };

  std::ostream& out_;
  std::vector<device::ProgressEvent> early_;
  bool heard_ = false;
  int chosenIndex_ = -1;
  int total_ = 0;
  int seen_ = 0;
  int refused_ = 0;
  std::optional<Failure> firstFailure_;
};

}  // namespace vq::app
