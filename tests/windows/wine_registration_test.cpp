// regsvr32 under Wine registers the Windows module as the system registry holds it (read back with
// regedit), and regsvr32 /u removes it again.
#include <algorithm>
#include <cctype>

#include "control/interface/guids.h"
#include "tests/windows/wine_fixture.h"

namespace vq::testing {
namespace {

// regedit's export of one key with its subkeys; empty when the key is missing.
std::string Export(WinePrefix& wine, const std::string& key) {
  static int counter = 0;
  const auto file = wine.dir() / ("export" + std::to_string(counter++) + ".reg");
  CommandResult r =
      wine.Wine("regedit /e " + ShellQuote(WinePrefix::WindowsPath(file)) + " " + ShellQuote(key));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return WinePrefix::ReadUtf16File(file);
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A path as a .reg file writes it inside a string value.
std::string RegString(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return out;
}

using WineRegistration = WineTest;

TEST_F(WineRegistration, Regsvr32WritesTheClassAndProgramIdsAndRegsvr32URemovesThem) {
  RegisterModule(wine());
  const std::string cls = std::string("HKEY_CLASSES_ROOT\\CLSID\\") + control::kClsidText;
  const std::string progId = std::string("HKEY_CLASSES_ROOT\\") + control::kProgId;
  const std::string viProgId =
      std::string("HKEY_CLASSES_ROOT\\") + control::kVersionIndependentProgId;

  const std::string classExport = Export(wine(), cls);
  struct Expected {
    std::string key;
    std::string line;  // a line of the key's section; empty: the key alone
  };
  const Expected kClassRows[] = {
      {cls, "@=\"VQ_TovrinL Class\""},
      {cls + "\\ProgID", "@=\"VQ_Tovrin.VQ_TovrinL.1\""},
      {cls + "\\VersionIndependentProgID", "@=\"VQ_Tovrin.VQ_TovrinL\""},
      {cls + "\\Programmable", ""},
      {cls + "\\InprocServer32", R"("ThreadingModel"="Apartment")"},
      {cls + "\\InprocServer32",
       "@=\"" + RegString(WinePrefix::WindowsPath(wine().Module())) + "\""},
      {cls + "\\TypeLib", std::string("@=\"") + control::kLibidText + "\""},
      {cls + "\\Implemented Categories\\{7DD95801-9882-11CF-9FA9-00AA006C42C4}", ""},
      {cls + "\\Implemented Categories\\{7DD95802-9882-11CF-9FA9-00AA006C42C4}", ""},
  };
  for (const Expected& row : kClassRows) {
    SCOPED_TRACE(row.key + " " + row.line);
    const std::string header = "[" + row.key + "]\n";
    const auto at = Lower(classExport).find(Lower(header));
    ASSERT_NE(at, std::string::npos) << classExport;
    const auto end = classExport.find("\n[", at + header.size());
    const std::string section = classExport.substr(at, end - at);
    if (!row.line.empty()) {
      EXPECT_NE(Lower(section).find(Lower(row.line)), std::string::npos) << section;
    }
  }
  // RegisterTypeLib registered the module's own type library, for 64-bit Windows.
  const std::string lib = std::string("HKEY_CLASSES_ROOT\\TypeLib\\") + control::kLibidText;
  const std::string libExport = Export(wine(), lib);
  const std::string win64 = "[" + lib + "\\1.0\\409\\win64]\n@=\"" +
                            RegString(WinePrefix::WindowsPath(wine().Module())) + "\"";
  EXPECT_NE(Lower(libExport).find(Lower(win64)), std::string::npos) << libExport;
  EXPECT_NE(libExport.find("@=\"VQ_Tovrin 1.0 Type Library\""), std::string::npos) << libExport;
  const std::string progIdExport = Export(wine(), progId);
  EXPECT_NE(progIdExport.find("[" + progId + "\\CLSID]\n@=\"" + control::kClsidText + "\""),
            std::string::npos)
      << progIdExport;
  const std::string viExport = Export(wine(), viProgId);
  EXPECT_NE(viExport.find("[" + viProgId + "\\CurVer]\n@=\"VQ_Tovrin.VQ_TovrinL.1\""),
            std::string::npos)
      << viExport;

  CommandResult r =
      wine().Wine("regsvr32 /u /s " + ShellQuote(WinePrefix::WindowsPath(wine().Module())));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // regedit exports nothing (and says nothing) for a key that is not there.
  for (const std::string& key : {cls, progId, viProgId, lib}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(Lower(Export(wine(), key)).find(Lower("[" + key)), std::string::npos);
  }
  EXPECT_NE(Export(wine(), "HKEY_CLASSES_ROOT\\CLSID").find("[HKEY_CLASSES_ROOT\\CLSID]"),
            std::string::npos);
}

TEST_F(WineRegistration, Regsvr32ReportsAFileThatIsNoModule) {
  const auto notModule = wine().dir() / "config.toml";
  CommandResult r = wine().Wine("regsvr32 /s " + ShellQuote(WinePrefix::WindowsPath(notModule)));
  EXPECT_EQ(r.exitCode, 3) << r.output;
}

}  // namespace
}  // namespace vq::testing
