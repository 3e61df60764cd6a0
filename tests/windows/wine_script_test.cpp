// The Windows module driven by the system's script host: JScript and VBScript under Wine's cscript
// create the control by its program id and call its members; openssl on this side checks every
// signature, and the answers are held against the Linux module's answers to the same calls.
#include "tests/testing/vq_process.h"
#include "tests/windows/script_host.h"
#include "tests/windows/wine_fixture.h"

namespace vq::testing {
namespace {

// Copies byte for byte, zero bytes included, so binary envelopes can be cut and compared with
// string functions.
std::string AsText(const Bytes& b) {
  return std::string(b.begin(), b.end());
}

// Runs the same calls against the module under Wine and on Linux. GoogleTest makes a new fixture
// object for each test, so files_ and linux_ start afresh, while the Wine prefix and its registry
// are shared: what a test leaves there, the next one finds.
class WineScripts : public WineTest {
 protected:
  // Registering before each test keeps it independent of an earlier one that ran regsvr32 /u on
  // the shared prefix.
  void SetUp() override {
    WineTest::SetUp();
    RegisterModule(wine());
  }

  ScriptRun Js(const std::vector<MemberCall>& calls) {
    ScriptRun run = RunScript(wine(), ScriptLanguage::JScript, calls);
    EXPECT_TRUE(run.created) << run.problem;
    EXPECT_EQ(run.answers.size(), calls.size()) << run.problem;
    // After a short run the missing answers are filled with default ones (ok false), so tests can
    // index by call number; the failure has been recorded by then.
    run.answers.resize(calls.size());
    return run;
  }

  // The Linux module's answers to the same calls, in one session.
  std::vector<nlohmann::json> OnLinux(const std::vector<MemberCall>& calls) {
    // One list is one session, so its calls share state. Two lists in the same test use the same
    // environment, which lets the store test import in one and read in the next.
    std::vector<nlohmann::json> requests;
    requests.reserve(calls.size());
    for (const MemberCall& c : calls) requests.push_back({{"member", c.member}, {"args", c.args}});
    auto answers = linux_.Session(requests);
    EXPECT_EQ(answers.size(), calls.size());
    answers.resize(calls.size());
    return answers;
  }

  std::string Base64Of(const std::filesystem::path& file) {
    // With -A openssl writes the base64 on a single line without a line break, so the output can
    // be used as an argument as it is.
    CommandResult r = vq::testing::Run("openssl base64 -A -in " + ShellQuote(file.string()));
    EXPECT_EQ(r.exitCode, 0);
    return r.output;
  }

  TempDir files_;
  // The code page is the one in kWineSettings, so that text from both sides can be compared.
  VqEnvironment linux_{"codepage = \"UTF-8\"\n[dialog]\nmode = \"none\"\n"};
};

TEST_F(WineScripts, JScriptCreatesTheControlByProgramIdAndReadsItsVersion) {
  ScriptRun run = Js({{"VQGetVersion"}});
  auto linux = OnLinux({{"VQGetVersion"}});
  ASSERT_TRUE(run.answers[0].ok) << run.answers[0].error;
  EXPECT_EQ(run.answers[0].result, linux[0]["value"].get<std::string>());
  EXPECT_EQ(run.answers[0].code, 0);
}

// Each protection goes through the same calls: a good one, one with a wrong password and one with
// an empty path, which must give the codes 0, -2 and -1.
TEST_F(WineScripts, JScriptSignsWithPfxFilesOfEveryProtectionThatOpensslMade) {
  struct Case {
    const char* name;
    PfxOptions::Protection protection;
  };
  const Case kCases[] = {{"modern", PfxOptions::Protection::Modern},
                         {"legacy-3des", PfxOptions::Protection::Legacy3Des},
                         {"legacy-rc2", PfxOptions::Protection::LegacyRc2}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PfxOptions options;
    options.subject = "/CN=Wine Signer/O=Test Org";
    options.password = "s3cret";
    options.protection = c.protection;
    PfxFixture pfx = MakePfx(files_, c.name, options);
    const std::string path = WinePrefix::WindowsPath(pfx.pfxFile);
    const std::string text = "text signed under Wine";
    ScriptRun run = Js({{"VQPFXSignData", {text, path, "s3cret"}},
                        {"VQPFXSignData", {text, path, "wrong"}},
                        {"VQPFXSignData", {text, "", "s3cret"}}});
    ASSERT_TRUE(run.answers[0].ok) << run.answers[0].error;
    EXPECT_EQ(run.answers[0].code, 0);
    SignedMessageReport report =
        ExpectSignedMessage(files_, Base64DecodeWithOpenssl(files_, run.answers[0].result), text);
    CommandResult cert = vq::testing::Run("openssl x509 -in " + ShellQuote(pfx.certPem.string()));
    // Text may stand before the certificate in the report, so the comparison starts at the BEGIN
    // marker; cutting both sides before the END marker leaves out whatever follows.
    const std::string pem = report.signerCertPem.substr(report.signerCertPem.find("-----BEGIN"));
    EXPECT_EQ(pem.substr(0, pem.find("-----END")),
              cert.output.substr(0, cert.output.find("-----END")));
    // A wrong password is no script error: the call returns with an empty result, and only
    // LastResultCode tells of the failure.
    EXPECT_TRUE(run.answers[1].ok);
    EXPECT_EQ(run.answers[1].code, -2);
    EXPECT_EQ(run.answers[1].result, "");
    EXPECT_EQ(run.answers[2].code, -1);
  }
  // No key of any import stays on the machine: Wine's provider keeps its key containers under
  // this key, and none is left.
  const auto file = files_ / "containers.reg";
  // The single quotes inside the raw string keep the shell from consuming the backslashes of the
  // key.
  wine().Wine("regedit /e " + ShellQuote(WinePrefix::WindowsPath(file)) +
              R"( 'HKEY_CURRENT_USER\Software\Wine\Crypto\RSA')");
  const std::string containers = WinePrefix::ReadUtf16File(file);
  // The backslash at the end of the pattern makes it match subkeys only; the RSA key itself may
  // remain.
  EXPECT_EQ(containers.find("[HKEY_CURRENT_USER\\Software\\Wine\\Crypto\\RSA\\"),
            std::string::npos)
      << containers;
}

// Signatures are not compared byte for byte between the systems. The envelope around the message
// must be the same, and the message from Wine must verify over the content that the Linux message
// holds.
TEST_F(WineScripts, JScriptEnvelopeOfVQPFXSignData_ExIsLinuxsAroundAVerifiedMessage) {
  PfxOptions options;
  options.subject = "/CN=Envelope Signer";
  PfxFixture pfx = MakePfx(files_, "envelope", options);
  const std::vector<MemberCall> onWine = {
      {"VQPFXSignData_Ex", {1, "123", "abc", WinePrefix::WindowsPath(pfx.pfxFile), "pass"}},
      {"VQPFXSignData_Ex", {2, "456", "", WinePrefix::WindowsPath(pfx.pfxFile), "pass"}},
      {"VQPFXSignData_Ex", {1, "789", "", WinePrefix::WindowsPath(pfx.pfxFile), "pass"}}};
  std::vector<MemberCall> onLinux = onWine;
  // Argument 3 is the PFX path, the only one that differs: Linux needs its own form of it, not the
  // Z: path.
  for (auto& c : onLinux) c.args[3] = pfx.pfxFile.string();
  ScriptRun run = Js(onWine);
  auto linux = OnLinux(onLinux);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(run.answers[i].ok) << run.answers[i].error;
    EXPECT_EQ(run.answers[i].code, 0);
    const std::string wineEnvelope = AsText(Base64DecodeWithOpenssl(files_, run.answers[i].result));
    const std::string linuxEnvelope =
        AsText(Base64DecodeWithOpenssl(files_, linux[i]["value"].get<std::string>()));
    // Variant byte, "Rand:", the random text, "Sign:", the signer name and "&".
    const std::string head = i == 0 ? std::string("\x01Rand:123Sign:Envelope Signer&")
                                    : std::string("\x02Rand:456Sign:Envelope Signer&");
    // Only the first envelope ends in user text. For the second the tail is empty, and the check
    // below compares two empty strings.
    const std::string tail = i == 0 ? "User:abc" : "";
    ASSERT_EQ(wineEnvelope.substr(0, head.size()), head);
    ASSERT_EQ(linuxEnvelope.substr(0, head.size()), head);
    ASSERT_EQ(wineEnvelope.substr(wineEnvelope.size() - tail.size()), tail);
    // The message has no marker of its own, so it is what remains between head and tail. For the
    // first call the head is 30 bytes and the tail 8: the message starts at offset 30 and is 38
    // bytes shorter than the envelope.
    const std::string wineMessage =
        wineEnvelope.substr(head.size(), wineEnvelope.size() - head.size() - tail.size());
    const std::string linuxMessage =
        linuxEnvelope.substr(head.size(), linuxEnvelope.size() - head.size() - tail.size());
    SignedMessageReport linuxReport =
        InspectSignedMessage(files_, Bytes(linuxMessage.begin(), linuxMessage.end()));
    // The expected content comes from the Linux message, so this test need not spell out what
    // exactly gets signed.
    ExpectSignedMessage(files_, Bytes(wineMessage.begin(), wineMessage.end()), linuxReport.content);
  }
  // Variant 1 with an empty user text is refused on both systems, while variant 2 above accepts
  // it; hence the loop stops before this call.
  EXPECT_EQ(run.answers[2].code, -1);
  EXPECT_EQ(linux[2]["lastResultCode"], -1);
}

// The listings match only if both stores hold the same records at the start. The Wine registry
// outlives the test, so the calls end by deleting the imported record; a test that leaves one
// behind would upset this comparison.
TEST_F(WineScripts, JScriptStoreMembersKeepRecordsInWinesRegistryAsOnLinux) {
  PfxOptions options;
  options.subject = "/CN=Store Holder/O=Store Org";
  options.password = "keep1";
  PfxFixture pfx = MakePfx(files_, "store", options);
  const std::string b64 = Base64Of(pfx.pfxFile);
  const std::vector<MemberCall> importAndList = {{"VQImportPFXToReg", {b64, "keep1"}},
                                                 {"VQGetAllCID"}};
  ScriptRun imported = Js(importAndList);
  auto linuxImported = OnLinux(importAndList);
  ASSERT_TRUE(imported.answers[1].ok) << imported.answers[1].error;
  for (std::size_t i = 0; i < importAndList.size(); ++i) {
    SCOPED_TRACE(importAndList[i].member);
    // A script turns every result into text, so a Linux value that is not a string is compared in
    // its dumped form: the number 0 as "0".
    EXPECT_EQ(nlohmann::json(imported.answers[i].result).dump(),
              nlohmann::json(linuxImported[i]["value"].is_string()
                                 ? linuxImported[i]["value"].get<std::string>()
                                 : linuxImported[i]["value"].dump())
                  .dump());
    EXPECT_EQ(imported.answers[i].code, linuxImported[i]["lastResultCode"]);
  }
  std::string cid = imported.answers[1].result;
  // Takes the first identifier of the list by cutting at the first separator; without a separator
  // the whole text is used.
  cid = cid.substr(0, cid.find_first_of("\r\n;,|"));
  ASSERT_FALSE(cid.empty());
  // The order matters: the seal is read after it is stored, and the last listing shows the store
  // after the deletion.
  const std::vector<MemberCall> uses = {
      {"VQGetCertInfoByCID", {cid, "keep1"}},   {"VQGetPFXByCID", {cid}},
      {"VQImportSealToReg", {cid, "U0VBTA=="}}, {"VQGetSealByCID", {cid}},
      {"VQDeleteRegKeyByCID", {cid}},           {"VQGetAllCID"}};
  // This is a second script with a new control object, so what it reads must have come from the
  // registry and not from the memory of the object that imported it.
  ScriptRun used = Js(uses);
  auto linuxUsed = OnLinux(uses);
  for (std::size_t i = 0; i < uses.size(); ++i) {
    SCOPED_TRACE(uses[i].member);
    ASSERT_TRUE(used.answers[i].ok) << used.answers[i].error;
    const auto& l = linuxUsed[i]["value"];
    EXPECT_EQ(used.answers[i].result, l.is_string() ? l.get<std::string>() : l.dump());
    EXPECT_EQ(used.answers[i].code, linuxUsed[i]["lastResultCode"]);
  }
}

TEST_F(WineScripts, JScriptChangesAPfxPasswordThroughTheBoundAlgorithmLibrary) {
  ASSERT_TRUE(std::filesystem::exists(WindowsAlgorithmLibrary()))
      << WindowsAlgorithmLibrary() << " is missing: scripts/build-windows.sh builds it";
  PfxOptions options;
  options.subject = "/CN=Password Holder";
  options.password = "old-pass";
  PfxFixture pfx = MakePfx(files_, "passwd", options);
  const std::string b64 = Base64Of(pfx.pfxFile);
  // The second call gives a wrong old password. Its code is not fixed here, only required to equal
  // the one on Linux.
  const std::vector<MemberCall> calls = {{"VQModifyPFXPass", {b64, "old-pass", "new-pass"}},
                                         {"VQModifyPFXPass", {b64, "not-it", "new-pass"}}};
  ScriptRun run = Js(calls);
  auto linux = OnLinux(calls);
  ASSERT_TRUE(run.answers[0].ok) << run.answers[0].error;
  EXPECT_EQ(run.answers[0].code, 0);
  EXPECT_EQ(linux[0]["lastResultCode"], 0);
  EXPECT_EQ(run.answers[1].code, linux[1]["lastResultCode"]);
  // A null automation string (the session's null) is the empty string to a script.
  EXPECT_TRUE(linux[1]["value"].is_null());
  EXPECT_EQ(run.answers[1].result, "");
  // openssl opens the new PFX with the new password, and its certificate is the old one.
  const auto changed = files_ / "changed.pfx";
  WriteFileBytes(changed, Base64DecodeWithOpenssl(files_, run.answers[0].result));
  // The -legacy option lets openssl 3 read older PFX ciphers too. Passing the certificate through
  // x509 drops the attribute lines that pkcs12 prints around it.
  CommandResult opened = vq::testing::Run("openssl pkcs12 -legacy -nokeys -clcerts -in " +
                                          ShellQuote(changed.string()) +
                                          " -passin pass:new-pass | openssl x509 -outform DER | "
                                          "openssl base64 -A");
  ASSERT_EQ(opened.exitCode, 0) << opened.output;
  CommandResult original = vq::testing::Run(
      "openssl x509 -outform DER -in " + ShellQuote(pfx.certPem.string()) + " | openssl base64 -A");
  // Both sides are DER in single-line base64, so equal text means the same certificate.
  EXPECT_EQ(opened.output, original.output);
}

TEST_F(WineScripts, VBScriptCallsTheControlToo) {
  PfxOptions options;
  options.subject = "/CN=VBScript Signer";
  PfxFixture pfx = MakePfx(files_, "vbs", options);
  const std::string text = "signed from VBScript";
  ScriptRun run = RunScript(
      wine(), ScriptLanguage::VBScript,
      {{"VQGetVersion"}, {"VQPFXSignData", {text, WinePrefix::WindowsPath(pfx.pfxFile), "pass"}}});
  // RunScript is called directly here, without the padding that Js adds, so the count is asserted
  // before any answer is indexed.
  ASSERT_TRUE(run.created) << run.problem;
  ASSERT_EQ(run.answers.size(), 2u) << run.problem;
  auto linux = OnLinux({{"VQGetVersion"}});
  EXPECT_EQ(run.answers[0].result, linux[0]["value"].get<std::string>());
  ASSERT_TRUE(run.answers[1].ok) << run.answers[1].error;
  EXPECT_EQ(run.answers[1].code, 0);
  // Base64 is not all letters and digits: Esc wrote an equals sign as %u003D, and Unescape has
  // turned it back before the text is decoded here.
  ExpectSignedMessage(files_, Base64DecodeWithOpenssl(files_, run.answers[1].result), text);
}

}  // namespace
}  // namespace vq::testing
