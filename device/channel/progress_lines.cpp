/*
 * Turns progress events into single text lines and back again. ProgressLine picks the layout by
 * the event's kind; ParseProgressLine splits a line at blanks, chooses a branch by the first word
 * and fills the fields that kind uses, leaving the rest at their defaults. The two must change
 * together, since the reader accepts only the field order the writer produces. No line break is
 * written.
 */
#include "device/channel/progress_lines.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "platform/disk/hex_text.h"

namespace vq::device {
namespace {

std::optional<int> ToInt(std::string_view text) {
  int v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // from_chars stops at the first character it cannot use, so the end pointer is checked too:
  // "12x" would otherwise read as 12. Empty text and values beyond int come back as errors.
  if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (!line.empty()) {
    const std::size_t blank = line.find(' ');
    // With no blank left, find gives npos and substr takes the whole rest. Two blanks in a row
    // yield an empty field, but one at the end of the line adds none. The views point into the
    // caller's text, which must outlive them.
    fields.push_back(line.substr(0, blank));
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  return fields;
}

}  // namespace

std::string ProgressLine(const ProgressEvent& e) {
  std::ostringstream s;
  switch (e.kind) {
    case ProgressEvent::Kind::Found:
      s << "found " << e.count << ' ' << e.index;
      break;
    case ProgressEvent::Kind::Opened:
      s << "opened " << (e.form == CommandForm::Direct ? "direct" : "staged") << ' ' << e.count;
      break;
    case ProgressEvent::Kind::OpenFailed:
      s << "open-failed";
      break;
    case ProgressEvent::Kind::Command:
      s << "command " << e.count << ' ' << e.result << ' ' << disk::LowerHex(e.cdb);
      if (e.statusWord) {
        // High byte first, so 0x6a82 prints as "6a82", the order in which the parser joins the
        // bytes again.
        const std::uint8_t sw[] = {static_cast<std::uint8_t>(*e.statusWord >> 8),
                                   static_cast<std::uint8_t>(*e.statusWord)};
        s << ' ' << disk::LowerHex(sw);
      }
      if (e.scsiStatus) {
        const std::uint8_t status[] = {*e.scsiStatus};
        s << " scsi " << disk::LowerHex(status);
      }
      if (e.sense) {
        const std::uint8_t sense[] = {e.sense->key, e.sense->asc, e.sense->ascq};
        s << " sense " << disk::LowerHex(sense);
      }
      break;
    case ProgressEvent::Kind::Result:
      s << "result " << e.result;
      break;
  }
  return s.str();
}

std::optional<ProgressEvent> ParseProgressLine(std::string_view line) {
  const std::vector<std::string_view> f = Fields(line);
  if (f.empty()) return std::nullopt;
  ProgressEvent e;
  if (f[0] == "found" && f.size() == 3) {
    auto count = ToInt(f[1]), index = ToInt(f[2]);
    if (!count || !index) return std::nullopt;
    e.kind = ProgressEvent::Kind::Found;
    e.count = *count;
    e.index = *index;
    return e;
  }
  if (f[0] == "opened" && f.size() == 3 && (f[1] == "direct" || f[1] == "staged")) {
    auto total = ToInt(f[2]);
    if (!total) return std::nullopt;
    e.kind = ProgressEvent::Kind::Opened;
    e.form = f[1] == "direct" ? CommandForm::Direct : CommandForm::Staged;
    e.count = *total;
    return e;
  }
  if (f[0] == "open-failed" && f.size() == 1) {
    e.kind = ProgressEvent::Kind::OpenFailed;
    return e;
  }
  if (f[0] == "command" && f.size() >= 4) {
    auto number = ToInt(f[1]), result = ToInt(f[2]);
    auto cdb = disk::ParseHex(f[3]);
    if (!number || !result || !cdb) return std::nullopt;
    e.kind = ProgressEvent::Kind::Command;
    e.count = *number;
    e.result = *result;
    e.cdb = std::move(*cdb);
    std::size_t i = 4;
    // The status word has no keyword before it, so a field here that is neither "scsi" nor "sense"
    // has to be one, and a length other than two bytes refuses the line.
    if (i < f.size() && f[i] != "scsi" && f[i] != "sense") {
      auto sw = disk::ParseHex(f[i]);
      if (!sw || sw->size() != 2) return std::nullopt;
      e.statusWord = static_cast<std::uint16_t>((*sw)[0] << 8 | (*sw)[1]);
      ++i;
    }
    if (i + 1 < f.size() && f[i] == "scsi") {
      auto status = disk::ParseHex(f[i + 1]);
      if (!status || status->size() != 1) return std::nullopt;
      e.scsiStatus = (*status)[0];
      i += 2;
    }
    if (i + 1 < f.size() && f[i] == "sense") {
      auto sense = disk::ParseHex(f[i + 1]);
      if (!sense || sense->size() != 3) return std::nullopt;
      e.sense = disk::SenseCode{(*sense)[0], (*sense)[1], (*sense)[2]};
      i += 2;
    }
    // Fields left over mean a keyword without its value, a wrong order or extra text. With "sense
    // 020800 scsi 02" after the CDB, i moves from 4 to 6 while there are 8 fields, so the line is
    // refused.
    if (i != f.size()) return std::nullopt;
    return e;
  }
  if (f[0] == "result" && f.size() == 2) {
    auto result = ToInt(f[1]);
    if (!result) return std::nullopt;
    e.kind = ProgressEvent::Kind::Result;
    e.result = *result;
    return e;
  }
  return std::nullopt;
}

}  // namespace vq::device
