// How the channel's tests compare and print outcomes: a ChannelCount equals another when both
// hold the same count or both the same status, so a table of cases can expect either; gtest
// prints statuses and outcomes by their numbers.
#pragma once

#include <cstdint>
#include <ostream>

#include "device/channel/channel_codes.h"
#include "device/channel/format_outcome.h"

namespace vq::device {

inline bool operator==(const ChannelCount& a, const ChannelCount& b) {
  return a.ok() == b.ok() && (a.ok() ? *a == *b : a.status() == b.status());
}

inline void PrintTo(ChannelStatus status, std::ostream* out) {
  *out << "status " << static_cast<int>(status);
}

inline void PrintTo(FormatOutcome outcome, std::ostream* out) {
  *out << "outcome " << static_cast<int>(outcome);
}

inline void PrintTo(const ChannelCount& count, std::ostream* out) {
  if (count) {
    *out << "count " << *count;
  } else {
    PrintTo(count.status(), out);
  }
}

inline void PrintTo(const Result<std::uint32_t, ChannelStatus>& value, std::ostream* out) {
  if (value) {
    *out << "value " << *value;
  } else {
    PrintTo(value.status(), out);
  }
}

}  // namespace vq::device
