/*
 * Turns each event of a format into one text line and passes it to a sink. Each handler fills a
 * fresh ProgressEvent, and Write formats it and calls the sink at once, so lines leave in the
 * order of the calls and nothing is kept between them. The environment variant uses the same class
 * with a sink that writes to the caller's descriptor.
 */
#include "device/format_progress.h"

#include "platform/disk/progress_channel.h"

namespace vq::device {
namespace {

class ProgressLines final : public FormatProgress {
 public:
  explicit ProgressLines(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  void TokensFound(std::size_t count, int chosenIndex) override {
    ProgressEvent e;
    e.kind = ProgressEvent::Kind::Found;
    e.count = static_cast<int>(count);
    e.index = chosenIndex;
    Write(e);
  }
  void TokenOpened(bool opened, CommandForm form, int total) override {
    ProgressEvent e;
    // One call covers both results: the kind tells them apart, and the form is filled in even when
    // the open failed.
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
    // The line's one number: the count, or the status's own (negative) number.
    e.result = outcome.result ? static_cast<int>(*outcome.result)
                              : static_cast<int>(outcome.result.status());
    // Left unset for a good status, so that an ordinary line stays short; a failed one gains a
    // part such as "scsi 02".
    if (outcome.scsiStatus != disk::kScsiGood) e.scsiStatus = outcome.scsiStatus;
    e.sense = outcome.sense;
    e.cdb.assign(cdb.begin(), cdb.end());
    e.statusWord = statusWord;
    Write(e);
  }
  void Finished(FormatOutcome outcome) override {
    ProgressEvent e;
    e.kind = ProgressEvent::Kind::Result;
    // The outcome's own number goes on the line, for example "result -21" for NoToken.
    e.result = static_cast<int>(outcome);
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
  // A null result is an accepted answer here: FormatToken takes a null progress as nobody
  // listening.
  if (!writer) return nullptr;
  // The closure holds its own copy of the writer, because the local optional is gone when the
  // first line is written.
  return ProgressLineWriter(
      [writer = *writer](const std::string& line) { writer.WriteLine(line); });
}

}  // namespace vq::device
