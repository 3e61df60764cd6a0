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

std::string Hex2(unsigned v) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", v & 0xFF);
  return text;
}

std::string ScsiStatusName(std::uint8_t status) {
  switch (status) {
    case 0x02:
      return "CHECK CONDITION";
    case 0x08:
      return "BUSY";
    case 0x18:
      return "RESERVATION CONFLICT";
    case 0x28:
      return "TASK SET FULL";
    case 0x30:
      return "ACA ACTIVE";
    case 0x40:
      return "TASK ABORTED";
    default:
      return "status " + Hex2(status);
  }
}

std::string SenseKeyName(std::uint8_t key) {
  static const char* const kNames[16] = {
      "NO SENSE",       "RECOVERED ERROR", "NOT READY",      "MEDIUM ERROR",
      "HARDWARE ERROR", "ILLEGAL REQUEST", "UNIT ATTENTION", "DATA PROTECT",
      "BLANK CHECK",    "VENDOR SPECIFIC", "COPY ABORTED",   "ABORTED COMMAND",
      "sense key C",    "VOLUME OVERFLOW", "MISCOMPARE",     "sense key F"};
  return kNames[key & 0x0F];
}

// The additional sense codes a token channel meets; others are shown by number alone.
const char* AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq) {
  switch (asc << 8 | ascq) {
    case 0x0400:
      return "logical unit not ready";
    case 0x0800:
      return "logical unit communication failure";
    case 0x0801:
      return "logical unit communication time-out";
    case 0x2000:
      return "invalid command operation code";
    case 0x2400:
      return "invalid field in CDB";
    case 0x2500:
      return "logical unit not supported";
    case 0x2900:
      return "power on, reset, or bus device reset occurred";
    case 0x3A00:
      return "medium not present";
    case 0x4400:
      return "internal target failure";
    default:
      return nullptr;
  }
}

std::string SenseText(const disk::SenseCode& s) {
  std::string text = "sense " + SenseKeyName(s.key);
  if (const char* name = AdditionalSenseName(s.asc, s.ascq)) text += std::string(", ") + name;
  return text + " (key " + Hex2(s.key) + ", ASC/ASCQ " + Hex2(s.asc) + "/" + Hex2(s.ascq) + ")";
}

std::string FailureText(const device::ProgressEvent& e) {
  switch (e.result) {
    case device::kNoDevice:
      return "not sent: no open device (-255)";
    case device::kRequestFailed:
      return "the request failed (-252)";
    case device::kDeviceErrorStatus: {
      std::string text = "the device failed it with " + ScsiStatusName(e.scsiStatus.value_or(0x02));
      if (e.sense) text += ", " + SenseText(*e.sense);
      return text + " (-253)";
    }
    case device::kShortAnswer:
      return "the answer was too short to hold its status word (-254)";
    default:
      return "failed (" + std::to_string(e.result) + ")";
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
    outcome = FailureText(e);
    ++refused_;
  } else if (e.statusWord && *e.statusWord != 0x9000) {
    outcome = "refused: status word " + StatusWordText(*e.statusWord);
    ++refused_;
  } else if (e.statusWord) {
    outcome = "accepted";
  } else {
    outcome = d.sendsData ? "sent" : "read";
  }
  if (refused_ > 0 && !firstFailure_)
    firstFailure_ = Failure{e.count, std::string(d.name), outcome};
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
  out_ << "The format sequence was sent, but " << refused_ << " of the " << seen_
       << " commands sent did not succeed";
  if (seen_ < total_) {
    // A data-out phase that failed is not followed by its response fetch.
    out_ << " and " << total_ - seen_ << " of the " << total_ << " were not sent";
  }
  out_ << " (see above): the token may not be formatted.\n";
  if (firstFailure_) {
    out_ << "The first that failed was command " << firstFailure_->number << " ("
         << firstFailure_->name << "): " << firstFailure_->why << ".\n";
  }
  return 1;
}

}  // namespace vq::app
