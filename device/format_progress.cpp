#include "device/format_progress.h"

#include "platform/disk/progress_channel.h"

namespace vq::device {
namespace {

class ProgressLines final : public FormatProgress {
 public:
  explicit ProgressLines(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  void TokensFound(int count, int chosenIndex) override {
    ProgressEvent e;
    e.kind = ProgressEvent::Kind::Found;
    e.count = count;
    e.index = chosenIndex;
    Write(e);
  }
  void TokenOpened(bool opened, CommandForm form, int total) override {
    ProgressEvent e;
    e.kind = opened ? ProgressEvent::Kind::Opened : ProgressEvent::Kind::OpenFailed;
    e.count = total;
    e.form = form;
    Write(e);
  }
  void CommandSent(int number, ByteSpan cdb, const SendOutcome& outcome,
                   std::optional<std::uint16_t> statusWord) override {
    ProgressEvent e;
    e.kind = ProgressEvent::Kind::Command;
    e.count = number;
    e.result = outcome.result;
    if (outcome.scsiStatus != disk::kScsiGood) e.scsiStatus = outcome.scsiStatus;
    e.sense = outcome.sense;
    e.cdb.assign(cdb.begin(), cdb.end());
    e.statusWord = statusWord;
    Write(e);
  }
  void Finished(int result) override {
    ProgressEvent e;
    e.kind = ProgressEvent::Kind::Result;
    e.result = result;
    Write(e);
  }

 private:
  void Write(const ProgressEvent& e) { sink_(ProgressLine(e)); }
  std::function<void(const std::string&)> sink_;
};

}  // namespace

std::unique_ptr<FormatProgress> ProgressLineWriter(std::function<void(const std::string&)> sink) {
  return std::make_unique<ProgressLines>(std::move(sink));
}

std::unique_ptr<FormatProgress> ProgressLinesFromEnvironment() {
  std::optional<disk::ProgressWriter> writer = disk::ProgressWriter::FromEnvironment();
  if (!writer) return nullptr;
  return ProgressLineWriter(
      [writer = *writer](const std::string& line) { writer.WriteLine(line); });
}

}  // namespace vq::device
