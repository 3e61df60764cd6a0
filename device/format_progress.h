// FormatProgress: what FormatToken tells an onlooker while it runs, and its writer of the text
// lines that carry it to a program calling the module (through VQ_TOVRIN_PROGRESS_FD).
// The lines are those of device/channel/progress_lines.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/channel/channel_codes.h"
#include "device/channel/disk_transport.h"
#include "device/channel/format_outcome.h"
#include "device/channel/progress_lines.h"
#include "platform/common/bytes.h"

namespace vq::device {

class FormatProgress {
 public:
  virtual ~FormatProgress() = default;
  virtual void TokensFound(std::size_t count, int chosenIndex) = 0;
  // total is 0 when not opened.
  virtual void TokenOpened(bool opened, CommandForm form, int totalCommands) = 0;
  // `outcome` says how the device completed the command; `statusWord` is the token's, when its
  // answer ends with one.
  virtual void CommandSent(int number, ByteSpan cdb, const SendOutcome& outcome,
                           std::optional<std::uint16_t> statusWord) = 0;
  virtual void Finished(FormatOutcome outcome) = 0;
};

// A FormatProgress that hands each event, as its line, to `sink`.
std::unique_ptr<FormatProgress> ProgressLineWriter(std::function<void(const std::string&)> sink);

// A FormatProgress that writes the lines to the descriptor VQ_TOVRIN_PROGRESS_FD names; nothing
// when the variable does not name one.
std::unique_ptr<FormatProgress> ProgressLinesFromEnvironment();

}  // namespace vq::device
