// vq format: formats the token over its device channel, as VQFormatKey does, after naming the
// token and asking.
//
// The format itself is VQFormatKey, called through the module's IDispatch like any client calls
// it. To name the token before asking, this command runs the channel's own discovery (INQUIRY
// only, which discovery sends anyway). The progress comes from the member itself: it writes one
// line per step to the descriptor named by VQ_TOVRIN_PROGRESS_FD, which this command sets for
// the one call.
#include <array>
#include <fstream>
#include <iostream>
#include <thread>

#include "apps/cli/report.h"
#include "apps/client/session_engine.h"
#include "apps/vq/commands.h"
#include "apps/vq/format_report.h"
#include "device/channel/disk_transport.h"
#include "device/channel/find_tokens.h"
#include "device/channel/token_identity.h"
#include "platform/disk/disk_set.h"
#include "platform/disk/identity_tags.h"
#include "platform/disk/progress_channel.h"
#include "platform/disk/raw_io_right.h"
#include "platform/settings/settings.h"
#include "platform/text/translation.h"

namespace vq::app {

using text::Tr;
namespace {

struct FormatOptions {
  // Skips the question only; the token is still named and the raw I/O right still checked.
  bool yes = false;
};

// Names the token that the format will take, or explains why there is none.
bool NameToken() {
  std::unique_ptr<disk::DiskSet> disks = disk::SystemDisks();
  const disk::IdentityTags tags = disk::ConfiguredIdentityTags();
  std::array<std::uint16_t, device::kTokenListCapacity> list{};
  const std::size_t count = device::FindTokens(*disks, tags, list);
  if (count == 0) {
    // The number of disks tells two cases apart: with none present there is nothing to open,
    // otherwise missing permissions may be the cause, and only then is the hint about them
    // printed.
    const std::size_t present = device::CountDiskDevices(*disks);
    std::cout << Tr("No token found among the {0} present disk(s): none answers as a token "
                    "(vendor tag \"{1}\", product tag \"{2}\"). Nothing was sent.",
                    {std::to_string(present), tags.vendor, tags.product})
              << "\n";
    if (present > 0)
      std::cout << Tr("A disk that cannot be opened for reading and writing is skipped; that "
                      "needs root or the group that owns the disk devices.")
                << "\n";
    return false;
  }
  // The first entry is the token named to the user; further ones are only counted in the message
  // below.
  const int index = list[0];
  std::array<std::uint8_t, device::kInquiryLength> inquiry{};
  device::DiskHandle handle = device::OpenDiskByIndex(*disks, index);
  const device::ChannelCount delivered = device::InquireDevice(handle.get(), inquiry);
  // A failed or empty INQUIRY leaves the buffer zeroed, so vendor, product and revision are
  // printed only when something was delivered.
  const bool read = delivered && *delivered > 0;
  // Closes the disk here, so this command does not hold it open while the user thinks about the
  // answer or while VQFormatKey opens the token itself.
  handle.reset();
  const device::DiskIdentity id = device::ReadDiskIdentity(inquiry);
  std::cout << Tr(
      "Token found: disk {0} ({1})",
      {std::to_string(index), device::GetDiskInterfacePath(*disks, index).value_or("?")});
  if (read)
    std::cout << Tr(", ") << "\"" << id.vendor << "\" \"" << id.product << "\" " << id.revision;
  std::cout << "\n";
  if (count > 1)
    std::cout << Tr("{0} tokens are present; only this one, the first, is formatted.",
                    {std::to_string(count)})
              << "\n";
  return true;
}

bool HasTheRightWhereNeeded() {
  // The capability matters only for the linux backend, which is also the default when the setting
  // is absent; with another backend the check is passed over.
  if (settings::Current().String("device.backend").value_or("linux") != "linux") return true;
  if (disk::HasRawIoRight()) return true;
  std::cerr << Tr("vq format: the token's commands are vendor SCSI commands, which the kernel "
                  "passes only for a process with the CAP_SYS_RAWIO capability, and this one "
                  "lacks it.\nRun vq format as root, or give the program the right once:")
            << "\n  sudo setcap cap_sys_rawio+ep \"$(command -v vq)\"\n"
            << Tr("Nothing was sent.") << "\n";
  return false;
}

// Asks on the controlling terminal, whatever standard input is.
std::optional<bool> Confirm() {
  // Opening the terminal directly keeps the question working when standard input is a pipe.
  // Nullopt means there is no terminal to ask on, which the caller treats differently from a no.
  std::fstream tty("/dev/tty", std::ios::in | std::ios::out);
  if (!tty) return std::nullopt;
  tty << Tr("Formatting erases the token: its keys, certificates and seal go, and its PINs are "
            "reset to the initial ones.\nFormat this token? [y/N] ")
      << std::flush;
  std::string answer;
  // End of input counts as no, as does any answer not listed below, an empty line included.
  if (!std::getline(tty, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" || answer == "YES" ||
         answer == Tr("yes");
}

// Everything that can stop the format comes before the call: finding the token, the right to send,
// the answer. The exit code is 1 when the format is not possible or declined, kExitUsage when
// nobody could be asked, and otherwise what Conclude returns.
int RunFormat(const FormatOptions& o) {
  if (!NameToken()) return 1;
  if (!HasTheRightWhereNeeded()) return 1;
  if (!o.yes) {
    std::optional<bool> confirmed = Confirm();
    if (!confirmed) {
      std::cerr << Tr("vq format: no one to answer: there is no terminal to ask on; run `vq "
                      "format --yes` to format without asking.")
                << "\n";
      return cli::kExitUsage;
    }
    if (!*confirmed) {
      std::cout << Tr("Nothing was formatted.") << "\n";
      return 1;
    }
  }

  std::string error;
  // Started before the engine and the call, so the channel is in place when the member begins to
  // write. Progress is a convenience: without a listener the format still runs, and Conclude says
  // that the outcome of the commands is not known.
  std::unique_ptr<disk::ProgressListener> listener = disk::ProgressListener::Start(&error);
  if (!listener) std::cerr << Tr("vq format: {0}; continuing without progress.", {error}) << "\n";
  auto engine = client::SessionEngine::Open(&error);
  if (!engine) {
    std::cerr << "vq format: " << error << "\n";
    return 1;
  }

  FormatReport report(std::cout);
  // Filled only after the last early return above, since destroying a std::thread that is still
  // joinable ends the program.
  std::thread reader;
  if (listener) {
    // Handle blocks until the format is over, so a second thread has to read the lines to show
    // them as they come. Lines that do not parse are skipped.
    reader = std::thread([&] {
      while (std::optional<std::string> line = listener->ReadLine())
        if (auto event = device::ParseProgressLine(*line)) report.Show(*event);
    });
  }
  const nlohmann::json answer =
      engine->Handle({{"member", "VQFormatKey"}, {"args", nlohmann::json::array()}});
  if (listener) {
    // The order matters: closing the writing end lets ReadLine run out of lines and the thread
    // finish, while joining first could wait forever. After the join no other thread uses report,
    // so Conclude needs no lock.
    listener->CloseWriter();
    reader.join();
  }

  // An answer without a numeric value gives no format result to judge, so it is printed whole
  // instead of being passed to Conclude.
  if (answer.contains("error") || !answer.contains("value") || !answer["value"].is_number()) {
    std::cerr << "vq format: " << Tr("VQFormatKey could not be called: {0}", {answer.dump()})
              << "\n";
    return 1;
  }
  return report.Conclude(answer["value"].get<int>());
}

}  // namespace

void AddFormatCommand(CLI::App& app) {
  // Held by the callback as well, because parsing writes to it after this function has returned.
  auto options = std::make_shared<FormatOptions>();
  CLI::App* format = app.add_subcommand(
      "format",
      Tr("Format the token over its device channel (VQFormatKey): names the token, asks, shows "
         "each command, says how it went"));
  format->add_flag("-y,--yes", options->yes, Tr("Format without asking"));
  format->callback([options] { throw CLI::RuntimeError(RunFormat(*options)); });
}

}  // namespace vq::app
