#include "apps/vq/format_report.h"

#include <cstdio>
#include <string>

#include "device/channel/channel_codes.h"
#include "device/channel/command_names.h"

namespace vq::app {
namespace {

std::string StatusWordText(std::uint16_t sw) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X %02X", sw >> 8, sw & 0xFF);
  return text;
}

std::string FailureText(int code) {
  switch (code) {
    case device::kNoDevice:
      return "not sent: no open device (-255)";
    case device::kRequestFailed:
      return "the request failed (-252)";
    default:
      return "failed (" + std::to_string(code) + ")";
  }
}

}  // namespace

void FormatReport::Show(const device::ProgressEvent& e) {
  heard_ = true;
  using Kind = device::ProgressEvent::Kind;
  switch (e.kind) {
    case Kind::Found:
      chosenIndex_ = e.index;
      break;
    case Kind::Opened:
      total_ = e.count;
      out_ << "Formatting: a token of the "
           << (e.form == device::CommandForm::Direct ? "direct" : "staged") << " form, " << total_
           << " commands.\n";
      for (const auto& early : early_) ShowCommand(early);
      early_.clear();
      break;
    case Kind::OpenFailed:
      early_.clear();
      break;
    case Kind::Command:
      if (total_ == 0) {
        early_.push_back(e);
      } else {
        ShowCommand(e);
      }
      break;
    case Kind::Result:
      break;
  }
  out_.flush();
}

void FormatReport::ShowCommand(const device::ProgressEvent& e) {
  ++seen_;
  const device::CommandDescription d = device::DescribeCommand(e.cdb);
  std::string outcome;
  if (e.result < 0) {
    outcome = FailureText(e.result);
    ++refused_;
  } else if (e.statusWord && *e.statusWord != 0x9000) {
    outcome = "refused: status word " + StatusWordText(*e.statusWord);
    ++refused_;
  } else if (e.statusWord) {
    outcome = "accepted";
  } else {
    outcome = d.sendsData ? "sent" : "read";
  }
  char number[32];
  std::snprintf(number, sizeof number, "  [%2d/%d] ", e.count, total_);
  out_ << number << d.name << ": " << outcome << "\n";
}

int FormatReport::Conclude(int result) {
  if (result == device::kFormatNoToken) {
    out_ << "No token found when the format began (it may have been removed); nothing was "
            "sent.\n";
    return 1;
  }
  if (result == device::kFormatOpenFailed) {
    out_ << "The token could not be opened, or the disk at its index no longer answers as a "
            "token; no command was sent to it.\n";
    return 1;
  }
  if (result != 0) {
    out_ << "VQFormatKey answered " << result << ", which it never should.\n";
    return 1;
  }
  if (!heard_) {
    out_ << "The format sequence was sent. (No progress was reported, so whether the token "
            "accepted each command is not known.)\n";
    return 0;
  }
  if (refused_ == 0 && seen_ == total_) {
    out_ << "Done: the token took all " << total_ << " commands; it is formatted.\n";
    return 0;
  }
  out_ << "The format sequence was sent, but " << refused_ << " of " << total_
       << " commands did not succeed (see above): the token may not be formatted.\n";
  return 1;
}

}  // namespace vq::app
