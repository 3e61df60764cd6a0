/*
 * Turns the progress events of a token format into lines for the user and, at the end, into a
 * verdict and an exit code. Show takes the events one by one and passes commands to ShowCommand,
 * which words the outcome and counts commands seen and refused. Conclude comes last: it weighs the
 * result of the member call against those counts, because a result of 0 alone does not say that
 * the token accepted the commands. The object has no lock, so Show and Conclude must not run at
 * the same time.
 */
#include "apps/vq/format_report.h"

#include <cstdio>
#include <string>

#include "device/channel/channel_codes.h"
#include "device/channel/command_names.h"
#include "device/channel/format_outcome.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

// High byte first, as two hex pairs: 0x6982 becomes "69 82".
std::string StatusWordText(std::uint16_t sw) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X %02X", sw >> 8, sw & 0xFF);
  return text;
}

std::string Hex2(unsigned v) {
  // The mask keeps the value to two digits, so it fits the buffer whatever is passed in.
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
  // The mask keeps the index within the 16 names even if higher bits are set.
  return kNames[key & 0x0F];
}

// The additional sense codes a token channel meets, in words; others are shown by number alone.
// The status and sense key names above stay as SCSI names them: they are what one looks up.
const char* AdditionalSenseName(std::uint8_t asc, std::uint8_t ascq) {
  // Joins both bytes into one number to switch on: ASC 08 with ASCQ 01 gives 0x0801, the time-out.
  switch (asc << 8 | ascq) {
    case 0x0400:
      return Tr("logical unit not ready");
    case 0x0800:
      return Tr("logical unit communication failure");
    case 0x0801:
      return Tr("logical unit communication time-out");
    case 0x2000:
      return Tr("invalid command operation code");
    case 0x2400:
      return Tr("invalid field in CDB");
    case 0x2500:
      return Tr("logical unit not supported");
    case 0x2900:
      return Tr("power on, reset, or bus device reset occurred");
    case 0x3A00:
      return Tr("medium not present");
    case 0x4400:
      return Tr("internal target failure");
    default:
      return nullptr;
  }
}

std::string SenseText(const disk::SenseCode& s) {
  std::string what = SenseKeyName(s.key);
  // A null name means the pair is not in the table; the text then has the sense key name and the
  // numbers only.
  if (const char* name = AdditionalSenseName(s.asc, s.ascq)) what += Tr(", ") + std::string(name);
  return Tr("sense {0} (key {1}, ASC/ASCQ {2}/{3})",
            {what, Hex2(s.key), Hex2(s.asc), Hex2(s.ascq)});
}

// For a command whose line carries a (negative) status number rather than a count.
std::string FailureText(const device::ProgressEvent& e) {
  const std::string number = std::to_string(e.result);
  switch (static_cast<device::ChannelStatus>(e.result)) {
    case device::ChannelStatus::NoDevice:
      return Tr("not sent: no open device ({0})", {number});
    case device::ChannelStatus::RequestFailed:
      return Tr("the request failed ({0})", {number});
    case device::ChannelStatus::DeviceErrorStatus: {
      // If the event carries no SCSI status, 0x02 stands in and the text says CHECK CONDITION.
      std::string status = ScsiStatusName(e.scsiStatus.value_or(0x02));
      if (e.sense) status += Tr(", ") + SenseText(*e.sense);
      return Tr("the device failed it with {0} ({1})", {status, number});
    }
    case device::ChannelStatus::ShortAnswer:
      return Tr("the answer was too short to hold its status word ({0})", {number});
    default:
      return Tr("failed ({0})", {number});
  }
}

}  // namespace

void FormatReport::Show(const device::ProgressEvent& e) {
  // Set by any event, so Conclude can tell a silent progress channel from one that reported.
  heard_ = true;
  using Kind = device::ProgressEvent::Kind;
  switch (e.kind) {
    case Kind::Found:
      chosenIndex_ = e.index;
      break;
    case Kind::Opened:
      // count means the number of commands in an Opened event, but the position of the command in
      // a Command event.
      total_ = e.count;
      out_ << (e.form == device::CommandForm::Direct
                   ? Tr("Formatting: a token of the direct form, {0} commands.",
                        {std::to_string(total_)})
                   : Tr("Formatting: a token of the staged form, {0} commands.",
                        {std::to_string(total_)}))
           << "\n";
      // Commands that arrived before the total was known are shown now. total_ has to be set
      // first, since their lines print it.
      for (const auto& early : early_) ShowCommand(early);
      early_.clear();
      break;
    case Kind::OpenFailed:
      early_.clear();
      break;
    case Kind::Command:
      // A total of 0 means that no Opened event has come yet; the command waits in early_, and is
      // dropped if the open fails.
      if (total_ == 0) {
        early_.push_back(e);
      } else {
        ShowCommand(e);
      }
      break;
    case Kind::Result:
      break;
  }
  // Makes the lines appear while the format is still running, also when the output is buffered.
  out_.flush();
}

void FormatReport::ShowCommand(const device::ProgressEvent& e) {
  ++seen_;
  const device::CommandDescription d = device::DescribeCommand(e.cdb);
  std::string outcome;
  // Three signs are tried in turn: a negative result means the command did not get through, a
  // status word other than 0x9000 means the token refused it, and 0x9000 means it accepted.
  // Without a status word only the direction of the data can be told.
  if (e.result < 0) {
    outcome = FailureText(e);
    ++refused_;
  } else if (e.statusWord && *e.statusWord != 0x9000) {
    outcome = Tr("refused: status word {0}", {StatusWordText(*e.statusWord)});
    ++refused_;
  } else if (e.statusWord) {
    outcome = Tr("accepted");
  } else {
    outcome = d.sendsData ? Tr("sent") : Tr("read");
  }
  // Runs once: firstFailure_ is set by the same command that raises refused_ from 0 to 1, so later
  // failures leave it alone.
  if (refused_ > 0 && !firstFailure_)
    firstFailure_ = Failure{e.count, Tr(std::string(d.name).c_str()), outcome};
  char number[32];
  // Pads the position to two places so that the lines align: command 3 of 12 prints as [ 3/12].
  std::snprintf(number, sizeof number, "  [%2d/%d] ", e.count, total_);
  out_ << number << Tr("{0}: {1}", {Tr(std::string(d.name).c_str()), outcome}) << "\n";
}

// Returns 0 when the token took the whole sequence, and also when the call gave 0 but no progress
// was heard, as there is then no sign of failure. Other cases return 1.
int FormatReport::Conclude(int result) {
  if (result == static_cast<int>(device::FormatOutcome::NoToken)) {
    out_ << Tr("No token found when the format began (it may have been removed); nothing was "
               "sent.")
         << "\n";
    return 1;
  }
  if (result == static_cast<int>(device::FormatOutcome::OpenFailed)) {
    out_ << Tr("The token could not be opened, or the disk at its index no longer answers as a "
               "token; no command was sent to it.")
         << "\n";
    return 1;
  }
  if (result != 0) {
    out_ << Tr("VQFormatKey answered {0}, which it never should.", {std::to_string(result)})
         << "\n";
    return 1;
  }
  if (!heard_) {
    out_ << Tr("The format sequence was sent. (No progress was reported, so whether the token "
               "accepted each command is not known.)")
         << "\n";
    return 0;
  }
  // Both conditions are needed: without a refusal the sequence may still have been cut short,
  // which only the comparison with total_ shows.
  if (refused_ == 0 && seen_ == total_) {
    out_ << Tr("Done: the token took all {0} commands; it is formatted.", {std::to_string(total_)})
         << "\n";
    return 0;
  }
  // Refused commands count among those seen, while unsent ones are the difference to the total:
  // with 10 in total, 8 seen and 1 refused, the text says 1 of 8 did not succeed and 2 of 10 were
  // not sent.
  const std::string refused = std::to_string(refused_), seen = std::to_string(seen_);
  // A data-out phase that failed is not followed by its response fetch.
  out_ << (seen_ < total_
               ? Tr("The format sequence was sent, but {0} of the {1} commands sent did not "
                    "succeed and {2} of the {3} were not sent (see above): the token may not be "
                    "formatted.",
                    {refused, seen, std::to_string(total_ - seen_), std::to_string(total_)})
               : Tr("The format sequence was sent, but {0} of the {1} commands sent did not "
                    "succeed (see above): the token may not be formatted.",
                    {refused, seen}))
       << "\n";
  // Empty when commands are missing but none was seen to fail.
  if (firstFailure_) {
    out_ << Tr("The first that failed was command {0} ({1}): {2}.",
               {std::to_string(firstFailure_->number), firstFailure_->name, firstFailure_->why})
         << "\n";
  }
  return 1;
}

}  // namespace vq::app
