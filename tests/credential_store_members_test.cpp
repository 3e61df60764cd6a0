// The credential store and self-registration end to end: `vq session` calls the members through
// IDispatch with scripted overwrite answers, `vq regsvr` registers the module, and `vq reg export`
// shows what the registry holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

// The argument is pasted in as TOML, so the caller supplies brackets and quotes: ["no", "yes"]
// scripts two answers and [] scripts none.
std::string Settings(const std::string& answers) {
  return "[dialog]\nmode = \"scripted\"\nanswers = " + answers + "\n";
}

// The PFX file as Base64 text, by the openssl command.
std::string Base64(const PfxFixture& f) {
  // The -A option keeps the Base64 on one line with no final newline. The tests compare it exactly
  // with stored values and place it between quotes in the expected export.
  CommandResult r = Run("openssl base64 -A -in " + ShellQuote(f.pfxFile.string()));
  return r.output;
}

TEST(CredentialStoreMembers, AWholeRecordLifeInOneSession) {
  // Two answers stand against three repeated imports, so the last repeat finds the list used up.
  VqEnvironment env(Settings(R"(["no", "yes"])"));
  PfxOptions options;
  // The common name holds an "&" on purpose: the record is filed under the part before it,
  // "Alice", while the certificate information gives back the whole "Alice&1001".
  options.subject = "/CN=Alice&1001";
  options.notBefore = "20060301000000Z";
  options.notAfter = "20070105000000Z";
  PfxFixture f = MakePfx(env.dir(), "rec", options);
  const std::string pfx = Base64(f);
  // Answers come back in request order, so a[i] belongs to the i-th request. The requests build on
  // each other: moving one changes what the later ones find.
  auto a = env.Session({
      {{"member", "VQGetAllCID"}, {"args", json::array()}},
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},  // asked: no
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},  // asked: yes
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},  // asked: no answer left
      {{"member", "VQGetAllCID"}, {"args", json::array()}},
      {{"member", "VQGetPFXByCID"}, {"args", {"ALICE"}}},
      {{"member", "VQCIDSignData"}, {"args", {"Rand:42", "Alice", "pass"}}},
      {{"member", "VQCIDSignData"}, {"args", {"Rand:42", "Alice", "wrong"}}},
      {{"member", "VQImportSealToReg"}, {"args", {"Alice", "seal\r\ntext"}}},
      {{"member", "VQGetSealByCID"}, {"args", {"Alice"}}},
      {{"member", "VQGetCertInfoByCID"}, {"args", {"Alice", "pass"}}},
      {{"member", "VQDeleteRegKeyByCID"}, {"args", {"Alice"}}},
      {{"member", "VQGetSealByCID"}, {"args", {"Alice"}}},
      {{"member", "VQGetAllCID"}, {"args", json::array()}},
      {{"member", "VQDeleteRegKeyByCID"}, {"args", {"Alice"}}},
  });
  ASSERT_EQ(a.size(), 16u);
  EXPECT_EQ(a[0]["value"], nullptr);  // no store yet
  EXPECT_EQ(a[1]["value"], 0);
  EXPECT_EQ(a[2]["value"], 1);
  EXPECT_EQ(a[2]["hresult"], 1);
  EXPECT_EQ(a[3]["value"], 0);
  // With no scripted answer left, the import ends like a refused one, with 1.
  EXPECT_EQ(a[4]["value"], 1);
  // Four imports of one certificate still leave a single record.
  EXPECT_EQ(a[5]["value"], "Alice");
  // The record is filed as "Alice" and was asked for as "ALICE", so the lookup has to ignore case.
  EXPECT_EQ(a[6]["value"], pfx);
  // Signer name, "&", the Base64 text of the signed message.
  ASSERT_TRUE(a[7]["value"].is_string()) << a[7].dump();
  EXPECT_EQ(a[7]["lastResultCode"], 0);
  const std::string named = a[7]["value"];
  // Searching backwards from position 0 can match only at the very start. The assertion also
  // guards the substr(6) below, 6 being the length of "Alice&".
  ASSERT_EQ(named.rfind("Alice&", 0), 0u) << named;
  SignedMessageReport r =
      InspectSignedMessage(env.dir(), Base64DecodeWithOpenssl(env.dir(), named.substr(6)));
  EXPECT_TRUE(r.verified) << r.diagnostics;
  EXPECT_EQ(r.content, "Rand:42");
  EXPECT_TRUE(r.digestIsMd5);
  EXPECT_EQ(a[8]["lastResultCode"], -14);
  EXPECT_EQ(a[9]["value"], 0);
  // The line break inside the seal has to survive the trip through the registry unchanged.
  EXPECT_EQ(a[10]["value"], "seal\r\ntext");
  EXPECT_EQ(a[11]["value"], "Alice&1001&Test CA&2006年3月1日&2007年1月5日");
  EXPECT_EQ(a[12]["value"], 0);
  // Deleting the record takes its seal along with the PFX.
  EXPECT_EQ(a[13]["value"], nullptr);
  // The store exists by now but is empty, which gives an empty string; before the first import the
  // same call gave null.
  EXPECT_EQ(a[14]["value"], "");
  EXPECT_EQ(a[15]["value"], -32);

  // A later process starts its answers from the first again, and sees what the first stored.
  auto b = env.Session({
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},
      {{"member", "VQImportPFXToReg"}, {"args", {pfx, "pass"}}},
  });
  ASSERT_EQ(b.size(), 2u);
  // The first session deleted the record, so this import meets no duplicate and uses up no answer.
  // The "no" is spent on the second import.
  EXPECT_EQ(b[0]["value"], 0);
  EXPECT_EQ(b[1]["value"], 1);  // "no"
  // The shell turns each unquoted double backslash into one. The short root HKLM comes back
  // spelled out in the export.
  auto text = env.Vq(R"(reg export HKLM\\SOFTWARE\\VQTEMPKEY)");
  EXPECT_EQ(text.exitCode, 0);
  EXPECT_EQ(text.output,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\VQTEMPKEY\\Alice]\n"
            "\"PFX\"=\"" +
                pfx + "\"\n\n");
}

TEST(CredentialStoreMembers, TwoSessionsImportingAtOnce) {
  // No answers are scripted: an import that wrongly took another name for a duplicate would be
  // refused with 1 and fail the check for 0 below.
  VqEnvironment env(Settings("[]"));
  std::string script;
  for (int s = 0; s < 2; ++s) {
    std::ofstream in(env.dir() / ("s" + std::to_string(s) + ".in"));
    for (int i = 0; i < 3; ++i) {
      const std::string cn = "S" + std::to_string(s) + "-" + std::to_string(i);
      PfxOptions options;
      options.subject = "/CN=" + cn;
      PfxFixture f = MakePfx(env.dir(), cn, options);
      in << json{{"member", "VQImportPFXToReg"}, {"args", {Base64(f), "pass"}}}.dump() << "\n";
      in << json{{"member", "VQImportSealToReg"}, {"args", {cn, "seal of " + cn}}}.dump() << "\n";
    }
  }
  const std::string vq = ShellQuote(VqBinary().string());
  const auto d = [&](const char* n) { return ShellQuote((env.dir() / n).string()); };
  // The first session runs in the background and the second in the foreground; wait holds the
  // shell until both output files are complete. The call is qualified because plain Run inside a
  // test body names a private member of gtest's Test.
  auto run = vq::testing::Run("(" + env.Prefix() + vq + " session <" + d("s0.in") + " >" +
                              d("s0.out") + " & " + env.Prefix() + vq + " session <" + d("s1.in") +
                              " >" + d("s1.out") + "; wait)");
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* out : {"s0.out", "s1.out"}) {
    std::ifstream f(env.dir() / out);
    std::string line;
    int lines = 0;
    while (std::getline(f, line)) {
      ++lines;
      EXPECT_EQ(json::parse(line)["value"], 0) << line;
    }
    // Three certificates with one import and one seal each make six lines; fewer mean that a
    // session ended early.
    EXPECT_EQ(lines, 6) << out;
  }
  auto all = env.Session({{{"member", "VQGetAllCID"}, {"args", json::array()}}});
  ASSERT_EQ(all.size(), 1u);
  // The names come back sorted, whichever session wrote first.
  EXPECT_EQ(all[0]["value"], "S0-0&S0-1&S0-2&S1-0&S1-1&S1-2");
}

TEST(Regsvr, RegistersAndUnregistersTheModuleAsRegsvr32Does) {
  VqEnvironment env;
  // The path is resolved first because the registration message and the InprocServer32 value are
  // compared with it character by character.
  const std::string module = std::filesystem::weakly_canonical(std::filesystem::path(VQ_BUILD_DIR) /
                                                               "lib" / "libVQ_Tovrin.so")
                                 .string();
  auto r = env.Vq("regsvr");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "DllRegisterServer in " + module + " succeeded.\n");

  auto clsid = env.Vq("reg export 'HKEY_CLASSES_ROOT\\CLSID'");
  ASSERT_EQ(clsid.exitCode, 0) << clsid.output;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(clsid.output, m,
                                std::regex(R"(\[HKEY_CLASSES_ROOT\\CLSID\\(\{[0-9A-F-]{36}\})\]\n)"
                                           R"(@="VQ_TovrinL Class"\n)")))
      << clsid.output;
  // The class identifier is taken from the export, so the checks below follow whatever value the
  // module registers.
  const std::string cls = m[1];
  const std::string server = "[HKEY_CLASSES_ROOT\\CLSID\\" + cls + "\\InprocServer32]\n@=\"" +
                             module + "\"\n\"ThreadingModel\"=\"Apartment\"\n";
  EXPECT_NE(clsid.output.find(server), std::string::npos) << clsid.output;
  for (const char* cat :
       {"{7DD95801-9882-11CF-9FA9-00AA006C42C4}", "{7DD95802-9882-11CF-9FA9-00AA006C42C4}"}) {
    EXPECT_NE(clsid.output.find("\\Implemented Categories\\" + std::string(cat) + "]"),
              std::string::npos);
  }
  auto progid = env.Vq(R"(reg export HKCR\\VQ_Tovrin.VQ_TovrinL\\CLSID)");
  EXPECT_NE(progid.output.find("@=\"" + cls + "\""), std::string::npos) << progid.output;

  r = env.Vq("regsvr -u");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "DllUnregisterServer in " + module + " succeeded.\n");
  // Unregistering leaves the shared CLSID key in place but with nothing under it.
  EXPECT_EQ(env.Vq("reg export HKEY_CLASSES_ROOT\\\\CLSID").output,
            "Windows Registry Editor Version 5.00\n\n[HKEY_CLASSES_ROOT\\CLSID]\n\n");
  EXPECT_EQ(env.Vq("reg export HKCR\\\\VQ_Tovrin.VQ_TovrinL").exitCode, 1);
  EXPECT_EQ(env.Vq("regsvr " + ShellQuote((env.dir() / "none.so").string())).exitCode, 3);
}

}  // namespace
}  // namespace vq::testing
