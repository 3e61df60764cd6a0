// vq.exe session under Wine answers as vq session does on Linux: one table of request lines runs
// through both, and the answers must be the same line for line.
#include <fstream>
#include <sstream>

#include "tests/testing/vq_process.h"
#include "tests/windows/wine_fixture.h"

namespace vq::testing {
namespace {

using WineSession = WineTest;

// The answer lines: Wine's libraries may add their own messages on standard error (which the
// output holds too), never starting with "{".
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line.front() == '{') lines.push_back(line);
  }
  return lines;
}

TEST_F(WineSession, AnswersTheSameLinesAsTheLinuxSession) {
  RegisterModule(wine());
  TempDir files;
  PfxOptions options;
  options.subject = "/CN=Session Holder";
  options.password = "pw1";
  PfxFixture pfx = MakePfx(files, "session", options);
  CommandResult b64 = vq::testing::Run("openssl base64 -A -in " + ShellQuote(pfx.pfxFile.string()));
  ASSERT_EQ(b64.exitCode, 0);
  // Requests as both sides read them; @PFX@ stands for the PFX file's path on each side.
  const std::vector<std::string> kRequests = {
      R"({"member":"VQGetVersion","args":[]})",
      R"({"member":"LastResultCode","args":[]})",
      R"({"member":"VQPFXSignData","args":["text","@PFX@","wrong"]})",
      R"({"member":"VQPFXSignData","args":["","@PFX@","pw1"]})",
      R"({"member":"VQPFXSignData_Ex","args":[3,"1","u","@PFX@","pw1"]})",
      R"({"member":"VQImportPFXToReg","args":[")" + b64.output + R"(","pw1"]})",
      R"({"member":"VQGetAllCID","args":[]})",
      R"({"member":"VQGetCertInfoByCID","args":["Session Holder","pw1"]})",
      R"({"member":"VQGetCertInfoByCID","args":["Session Holder","bad"]})",
      R"({"member":"VQGetSealByCID","args":["Session Holder"]})",
      R"({"member":"VQDeleteRegKeyByCID","args":["Session Holder"]})",
      R"({"member":"VQGetAllCID","args":[]})",
      R"({"member":"VQNoSuchMember","args":[]})",
      R"({"member":"VQGetPFXByCID","args":[]})",
      R"({"member":"VQGetPFXByCID","args":[7]})",
      R"(not json)",
  };
  auto write = [&](const std::filesystem::path& file, const std::string& pfxPath) {
    std::string escaped;
    for (char c : pfxPath) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    std::ofstream f(file);
    for (std::string line : kRequests) {
      if (auto at = line.find("@PFX@"); at != std::string::npos) line.replace(at, 5, escaped);
      f << line << "\n";
    }
  };
  const auto windowsInput = files / "windows.in";
  const auto linuxInput = files / "linux.in";
  write(windowsInput, WinePrefix::WindowsPath(pfx.pfxFile));
  write(linuxInput, pfx.pfxFile.string());

  CommandResult onWine =
      wine().Wine(ShellQuote(WinePrefix::WindowsPath(wine().Client())) + " session", windowsInput);
  VqEnvironment linux("codepage = \"UTF-8\"\n[dialog]\nmode = \"none\"\n");
  CommandResult onLinux = vq::testing::Run(linux.Prefix() + ShellQuote(VqBinary().string()) +
                                           " session <" + ShellQuote(linuxInput.string()));
  const auto wineLines = Lines(onWine.output);
  const auto linuxLines = Lines(onLinux.output);
  ASSERT_EQ(wineLines.size(), kRequests.size()) << onWine.output;
  ASSERT_EQ(linuxLines.size(), kRequests.size()) << onLinux.output;
  for (std::size_t i = 0; i < kRequests.size(); ++i) {
    SCOPED_TRACE(kRequests[i].substr(0, 80));
    EXPECT_EQ(wineLines[i], linuxLines[i]);
  }
}

}  // namespace
}  // namespace vq::testing
