/*
 * Runs the vq program through the shell, with its settings and home kept in one temporary
 * directory. Prefix supplies the environment for both ways of running it: Vq passes arguments,
 * while Session exchanges JSON lines through files.
 */
#include "tests/testing/vq_process.h"

#include <atomic>
#include <fstream>
#include <sstream>

namespace vq::testing {

std::filesystem::path VqBinary() {
  return std::filesystem::path(VQ_BUILD_DIR) / "bin" / "vq";
}

VqEnvironment::VqEnvironment(const std::string& settingsToml) {
  std::filesystem::create_directories(dir_ / "home");
  WriteSettings(settingsToml);
}

void VqEnvironment::WriteSettings(const std::string& settingsToml) const {
  std::ofstream(dir_ / "config.toml") << settingsToml;
}

std::string VqEnvironment::Prefix() const {
  return "env VQ_TOVRIN_CONFIG=" + ShellQuote((dir_ / "config.toml").string()) +
         " HOME=" + ShellQuote((dir_ / "home").string()) +
         " XDG_DATA_HOME=" + ShellQuote((dir_ / "home" / "data").string()) +
         " XDG_CONFIG_HOME=" + ShellQuote((dir_ / "home" / "config").string()) + " ";
}

CommandResult VqEnvironment::Vq(const std::string& args) const {
  // With standard input at end of file, a command that reads it cannot wait for the terminal.
  return Run(Prefix() + ShellQuote(VqBinary().string()) + " " + args + " </dev/null");
}

std::vector<nlohmann::json> VqEnvironment::Session(
    const std::vector<nlohmann::json>& requests) const {
  // Each session has files of its own, so no answer of an earlier one can ever be read again.
  static std::atomic<int> counter{0};
  const std::string n = std::to_string(counter++);
  const auto in = dir_ / ("session" + n + ".in");
  const auto out = dir_ / ("session" + n + ".out");
  {
    // The inner block closes this stream, so all requests are flushed before vq starts reading.
    std::ofstream f(in);
    for (const auto& r : requests) f << r.dump() << "\n";
  }
  Run(Prefix() + ShellQuote(VqBinary().string()) + " session <" + ShellQuote(in.string()) + " >" +
      ShellQuote(out.string()));
  // A line that is not JSON becomes a discarded value instead of an exception, so later answers
  // keep their index.
  std::vector<nlohmann::json> answers;
  std::ifstream f(out);
  std::string line;
  while (std::getline(f, line)) answers.push_back(nlohmann::json::parse(line, nullptr, false));
  return answers;
}

}  // namespace vq::testing
