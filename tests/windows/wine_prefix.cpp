/*
 * Builds a Wine prefix in a temporary folder, runs programs in it, and translates paths and text
 * between Linux and Windows. The constructor puts the settings and binaries in place before it
 * boots Wine, and ready_ turns true only at its end. Every Wine command line is put together from
 * Environment(), a tool's path and shell-quoted arguments.
 */
#include "tests/windows/wine_prefix.h"

#include <atomic>
#include <fstream>
#include <sstream>

#include "platform/text/code_points.h"

namespace vq::testing {
namespace {

// Wine's own programs: on PATH, or where Debian installs them.
std::string WineTool(const char* name) {
  CommandResult found = Run(std::string("command -v ") + name);
  if (found.exitCode == 0 && !found.output.empty()) {
    std::string path = found.output.substr(0, found.output.find('\n'));
    if (!path.empty()) return path;
  }
  return std::string("/usr/lib/wine/") + name;
}

}  // namespace

std::filesystem::path WindowsBinaryDir() {
  return VQ_WINDOWS_BIN_DIR;
}

// A failed copy or boot does not throw: it leaves ready_ false and the reason in setupLog_, so
// callers check ready() before they run anything.
WinePrefix::WinePrefix(const std::string& settingsToml) {
  std::filesystem::create_directories(dir_ / "tmp");
  {
    std::ofstream f(dir_ / "config.toml");
    f << settingsToml;
  }
  std::error_code ec;
  for (const char* file : {"VQ_Tovrin.dll", "vq.exe"}) {
    std::filesystem::copy_file(WindowsBinaryDir() / file, dir_ / file, ec);
    if (ec) {
      setupLog_ = "cannot copy " + (WindowsBinaryDir() / file).string() + ": " + ec.message();
      return;
    }
  }
  // The boot creates the log and the persistent server appends to it. The commands are joined by
  // &&, so the exit code is 0 only if all of them succeed.
  const std::string log = ShellQuote((dir_ / "setup.log").string());
  // The server settles before a persistent one is started; the other order is very slow.
  CommandResult boot =
      Run(Environment() + ShellQuote(WineTool("wine64")) + " wineboot -i >" + log +
          " 2>&1 </dev/null && " + Environment() + ShellQuote(WineTool("wineserver")) + " -w && " +
          Environment() + ShellQuote(WineTool("wineserver")) + " -p >>" + log + " 2>&1");
  std::ifstream f(dir_ / "setup.log");
  std::stringstream text;
  text << f.rdbuf();
  setupLog_ = text.str();
  ready_ = boot.exitCode == 0 && std::filesystem::exists(dir_ / "prefix" / "system.reg");
}

// This body runs before dir_ is destroyed, so the server is told to end while its folder still
// exists.
WinePrefix::~WinePrefix() {
  Run(Environment() + ShellQuote(WineTool("wineserver")) + " -k >/dev/null 2>&1");
}

// The text ends in a space so that a command can follow directly. It applies to that one command,
// which is why each part of an && chain repeats it.
std::string WinePrefix::Environment() const {
  // No Mono or Gecko installer dialogs; no debug chatter in the outputs.
  return "env WINEPREFIX=" + ShellQuote((dir_ / "prefix").string()) +
         " TMPDIR=" + ShellQuote((dir_ / "tmp").string()) +
         " WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' DISPLAY= WAYLAND_DISPLAY=" +
         " VQ_TOVRIN_CONFIG=" + ShellQuote(WindowsPath(dir_ / "config.toml")) + " ";
}

// Example: /tmp/a/b.txt becomes Z:\tmp\a\b.txt. A relative path is resolved against the current
// folder first.
std::string WinePrefix::WindowsPath(const std::filesystem::path& path) {
  std::string p = std::filesystem::absolute(path).string();
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

CommandResult WinePrefix::Wine(const std::string& args, const std::filesystem::path& input) const {
  static std::atomic<int> counter{0};
  const auto out = dir_ / ("wine" + std::to_string(counter++) + ".out");
  const std::string in = input.empty() ? "/dev/null" : input.string();
  CommandResult result = Run(Environment() + ShellQuote(WineTool("wine64")) + " " + args + " <" +
                             ShellQuote(in) + " >" + ShellQuote(out.string()) + " 2>&1");
  std::ifstream f(out, std::ios::binary);
  std::stringstream text;
  text << f.rdbuf();
  // The shell redirected everything to the file, so the text is put into the result from there.
  result.output = text.str();
  return result;
}

std::string WinePrefix::ReadUtf16File(const std::filesystem::path& file) {
  Bytes bytes;
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {};
  bytes = ReadFileBytes(file);
  std::string out;
  std::size_t i = 0;
  // Skips the byte order mark; left in, it would become part of the first line, and RunScript
  // would not recognise "created".
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) i = 2;
  std::u16string wide;
  wide.reserve(bytes.size() / 2);
  // The low byte comes first, so 41 00 gives U+0041. An odd byte at the end is ignored.
  for (; i + 1 < bytes.size(); i += 2)
    wide += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
  for (const text::CodePoint c : text::CodePoints(wide)) {
    // Carriage returns are dropped so that callers can split and search with a plain line feed.
    if (c.value != U'\r') text::AppendUtf8(out, c.value);
  }
  return out;
}

}  // namespace vq::testing
