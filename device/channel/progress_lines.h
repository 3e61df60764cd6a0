// The progress lines of a format: what the member writes to VQ_TOVRIN_PROGRESS_FD and what a
// client reads back.
//
// Lines, one per event, fields separated by one blank:
//   found COUNT INDEX                 tokens found, and the index formatted (-1 when none)
//   opened direct|staged TOTAL        the token is open; TOTAL token commands in all (13 or 17)
//   open-failed                       the token could not be opened, or is no longer a token
//   command NUMBER RESULT CDB [SW] [scsi SS] [sense KKAAQQ]
//                                     one token command sent (NUMBER from 1): its result, its
//                                     CDB in hex, the status word of its answer when the
//                                     answer ends with one (4 hex digits), the SCSI status when
//                                     the device completed it with one but GOOD (2 hex digits)
//                                     and the sense key, ASC and ASCQ it sent (6 hex digits)
//   result CODE                       FormatToken's outcome: 0, -21 or -22
// Data-out phases are never reported: they carry the PIN digests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/channel/channel_codes.h"
#include "platform/common/bytes.h"
#include "platform/disk/disk_set.h"

namespace vq::device {

// One parsed progress line.
struct ProgressEvent {
  enum class Kind { Found, Opened, OpenFailed, Command, Result } kind = Kind::Result;
  int count = 0;   // Found: tokens found; Opened: total commands; Command: its number
  int index = -1;  // Found: the chosen index
  // Command: the count its ChannelCount held, or its ChannelStatus's number; Result: the
  // FormatOutcome's number. The line holds the number, so the event does too.
  int result = 0;
  CommandForm form = CommandForm::Staged;
  Bytes cdb;
  std::optional<std::uint16_t> statusWord;
  std::optional<std::uint8_t> scsiStatus;  // Command: a SCSI status other than GOOD
  std::optional<disk::SenseCode> sense;    // Command: the sense of that status
};

std::string ProgressLine(const ProgressEvent& event);
// Nothing for a line that is not one of the above.
std::optional<ProgressEvent> ParseProgressLine(std::string_view line);

}  // namespace vq::device
