/*
 * Creates an NSS database by running certutil and loads PFX files into it with pk12util, passing
 * passwords through files in the database directory; a tool that fails raises an exception
 * carrying its output.
 */
#include "tests/testing/nss_database.h"

#include <fstream>
#include <stdexcept>

namespace vq::testing {
namespace {

void MustRun(const std::string& cmd) {
  CommandResult r = Run(cmd);
  if (r.exitCode != 0) throw std::runtime_error("command failed: " + cmd + "\n" + r.output);
}

}  // namespace

NssDatabase::NssDatabase(std::filesystem::path directory, std::string password)
    : directory_(std::move(directory)), password_(std::move(password)) {
  std::filesystem::create_directories(directory_);
  const auto pwFile = directory_ / "password.txt";
  // Written even for an empty password, as a lone newline, because Import names this file with -k
  // every time. The temporary stream closes at the semicolon, before certutil reads it.
  std::ofstream(pwFile) << password_ << "\n";
  MustRun("certutil -N -d " + ShellQuote(Location()) +
          (password_.empty() ? std::string(" --empty-password")
                             : " -f " + ShellQuote(pwFile.string())));
}

void NssDatabase::Import(const PfxFixture& pfx, const std::string& pfxPassword) const {
  const auto pwFile = directory_ / "password.txt";
  const auto pfxPwFile = directory_ / "pfx-password.txt";
  std::ofstream(pfxPwFile) << pfxPassword << "\n";
  MustRun("pk12util -i " + ShellQuote(pfx.pfxFile.string()) + " -d " + ShellQuote(Location()) +
          " -w " + ShellQuote(pfxPwFile.string()) + " -k " + ShellQuote(pwFile.string()));
}

}  // namespace vq::testing
