// WinePrefix: a Windows of the test's own under Wine, in which the Windows build of the module is
// registered and driven by the system's own clients (regsvr32, regedit, cscript) and by vq.exe.
//
// Each prefix has its own WINEPREFIX and TMPDIR (wineserver keeps its socket under TMPDIR), is
// made with `wineboot -i`, and gets a persistent wineserver once that has settled, so that later
// programs start quickly. The destructor ends the server with `wineserver -k` and removes
// everything. Wine's programs never write into a pipe of ours (a server they start would hold it
// open): their output goes to files.
#pragma once

#include <filesystem>
#include <string>

#include "tests/testing/fixtures.h"

namespace vq::testing {

class WinePrefix {
 public:
  // `settingsToml` becomes the module's settings file (VQ_TOVRIN_CONFIG).
  explicit WinePrefix(const std::string& settingsToml);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  // False when the prefix could not be made (the reason is in setupLog()).
  bool ready() const { return ready_; }
  const std::string& setupLog() const { return setupLog_; }
  const TempDir& dir() const { return dir_; }

  // The path as a Windows program names it (drive Z: is the Linux root).
  static std::string WindowsPath(const std::filesystem::path& path);
  // The module and the client, copied into the prefix's folder.
  std::filesystem::path Module() const { return dir_ / "VQ_Tovrin.dll"; }
  std::filesystem::path Client() const { return dir_ / "vq.exe"; }

  // Runs `wine64 ARGS` (ARGS shell-quoted by the caller) with standard input from `input`
  // (none: /dev/null); the exit code and what the program wrote (standard output and error).
  CommandResult Wine(const std::string& args, const std::filesystem::path& input = {}) const;

  // The text of a UTF-16LE file (regedit's exports, scripts' Unicode output) as UTF-8; empty
  // when the file is missing.
  static std::string ReadUtf16File(const std::filesystem::path& file);

 private:
  std::string Environment() const;

  TempDir dir_;
  bool ready_ = false;
  std::string setupLog_;
};

// The folder of the Windows build's programs (VQ_Tovrin.dll, vq.exe).
std::filesystem::path WindowsBinaryDir();

}  // namespace vq::testing
