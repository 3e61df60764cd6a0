// DescribeCommand: what a token CDB is, in words, for progress reports.
#pragma once

#include <string_view>

#include "platform/common/bytes.h"

namespace vq::device {

struct CommandDescription {
  // "read token info", "send the first PIN digest", ...: English, in the catalogues, so a
  // report shows it through text::Tr.
  std::string_view name;
  // Whether the command's data-in answer ends with a status word; the info and serial reads
  // ask for the record alone.
  bool answerEndsWithStatusWord;
  // Whether the command sends data in a data-out phase (and reads nothing back).
  bool sendsData = false;
};

CommandDescription DescribeCommand(ByteSpan cdb);

}  // namespace vq::device
