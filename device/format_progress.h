// FormatProgress: what FormatToken tells an onlooker while it runs, and the text lines that
// carry it to a program calling the module (through VQ_TOVRIN_PROGRESS_FD).
//
// Lines, one per event, fields separated by one blank:
//   found COUNT INDEX                 tokens found, and the index formatted (-1 when none)
//   opened direct|staged TOTAL        the token is open; TOTAL token commands in all (13 or 17)
//   open-failed                       the token could not be opened, or is no longer a token
//   command NUMBER RESULT CDB [SW]    one token command sent (NUMBER from 1): its result, its
//                                     CDB in hex, and the status word of its answer when the
//                                     answer ends with one (4 hex digits)
//   result CODE                       FormatToken's outcome: 0, -21 or -22
// Data-out phases are never reported: they carry the PIN digests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/token_device.h"
#include "platform/common/bytes.h"

namespace vq::device {

class FormatProgress {
 public:
  virtual ~FormatProgress() = default;
  virtual void TokensFound(int count, int chosenIndex) = 0;
  // total is 0 when not opened.
  virtual void TokenOpened(bool opened, CommandForm form, int totalCommands) = 0;
  virtual void CommandSent(int number, ByteSpan cdb, int result,
                           std::optional<std::uint16_t> statusWord) = 0;
  virtual void Finished(int result) = 0;
};

// One parsed progress line.
struct ProgressEvent {
  enum class Kind { Found, Opened, OpenFailed, Command, Result } kind = Kind::Result;
  int count = 0;   // Found: tokens found; Opened: total commands; Command: its number
  int index = -1;  // Found: the chosen index
  int result = 0;  // Command, Result
  CommandForm form = CommandForm::Staged;
  Bytes cdb;
  std::optional<std::uint16_t> statusWord;
};

std::string ProgressLine(const ProgressEvent& event);
// Nothing for a line that is not one of the above.
std::optional<ProgressEvent> ParseProgressLine(std::string_view line);

// A FormatProgress that hands each event, as its line, to `sink`.
std::unique_ptr<FormatProgress> ProgressLineWriter(std::function<void(const std::string&)> sink);

// A FormatProgress that writes the lines to the descriptor VQ_TOVRIN_PROGRESS_FD names; nothing
// when the variable does not name one.
std::unique_ptr<FormatProgress> ProgressLinesFromEnvironment();

}  // namespace vq::device
