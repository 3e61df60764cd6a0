// The token members end to end: `vq session` loads the module and calls through IDispatch; the
// token is a SoftHSM2 token that the module creates on first use under the test's own home;
// openssl checks the signatures and pkcs11-tool reads what the members wrote.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/testing/soft_token_fixture.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

constexpr const char* kDefaultPin = "123456";  // token.initial_pin's default

// Only the dialog is configured: no test may wait for somebody to type a PIN.
constexpr const char* kNoDialog = "[dialog]\nmode = 'none'\n";

class TokenMembers : public ::testing::Test {
 protected:
  TokenMembers() { IsolateFromUsersSoftHsm(); }

  std::filesystem::path TokenDirectory() const {
    return env.dir() / "home" / "data" / "vq_tovrin" / "token";
  }
  CommandResult Pkcs11(const std::string& args) const {
    return vq::testing::Run(
        "SOFTHSM2_CONF=" + ShellQuote((TokenDirectory() / "softhsm2.conf").string()) +
        " pkcs11-tool --module " + kSoftHsmModulePath + " " + args);
  }
  // Generates a key in a new container and installs a certificate made for its modulus.
  Bytes Enrol(const std::string& container, const std::string& subject) {
    auto generated =
        env.Session({{{"member", "VQGenAndExportKey"}, {"args", {container, kDefaultPin, 2}}}});
    EXPECT_EQ(generated.size(), 1u);
    if (generated.size() != 1 || !generated[0]["value"].is_string()) return {};
    const Bytes modulus = Base64DecodeWithOpenssl(env.dir(), generated[0]["value"]);
    EXPECT_EQ(modulus.size(), 128u);
    Bytes cert = CertificateForModulus(env.dir(), modulus, subject, container);
    auto installed =
        env.Session({{{"member", "VQImportX509Cert"}, {"args", {Base64(cert), kDefaultPin, 2}}}});
    EXPECT_EQ(installed.at(0)["value"], 0) << installed.at(0);
    return cert;
  }
  std::string Base64(ByteSpan bytes) const {
    WriteFileBytes(env.dir() / "b64.in", bytes);
    auto r =
        vq::testing::Run("openssl base64 -A -in " + ShellQuote((env.dir() / "b64.in").string()));
    return r.output;
  }
  // "N&" + Base64(message): the signer name, and the message verified by openssl.
  void ExpectNamedSignature(const json& answer, std::string_view signer, std::string_view text) {
    ASSERT_TRUE(answer["value"].is_string()) << answer;
    const std::string out = answer["value"];
    const auto amp = out.find('&');
    ASSERT_NE(amp, std::string::npos);
    EXPECT_EQ(out.substr(0, amp), signer);
    Bytes message = Base64DecodeWithOpenssl(env.dir(), out.substr(amp + 1));
    if (text.empty()) {
      // An envelope: variant, "Rand:", random text, "Sign:", message, ["User:" name].
      const std::string e(AsText(message));
      const auto sign = e.find("Sign:");
      ASSERT_NE(sign, std::string::npos);
      const auto user = e.rfind("User:");
      const std::size_t end = (e[0] == 1 && user != std::string::npos) ? user : e.size();
      std::string signedText = e.substr(1, sign - 1);
      if (e[0] == 1) signedText += e.substr(end);
      message = Bytes(message.begin() + static_cast<std::ptrdiff_t>(sign + 5),
                      message.begin() + static_cast<std::ptrdiff_t>(end));
      SignedMessageReport r = InspectSignedMessage(env.dir(), message);
      EXPECT_TRUE(r.verified) << r.diagnostics;
      EXPECT_EQ(r.content, signedText);
      return;
    }
    SignedMessageReport r = InspectSignedMessage(env.dir(), message);
    EXPECT_TRUE(r.verified) << r.diagnostics;
    EXPECT_EQ(r.content, text);
    EXPECT_TRUE(r.digestIsMd5);
    EXPECT_FALSE(r.hasSignedAttributes);
    EXPECT_EQ(r.certificateCount, 1);
  }

  VqEnvironment env{kNoDialog};
};

TEST_F(TokenMembers, FreshMachineEnrolsSignsAndKeepsASeal) {
  auto first = env.Session({{{"member", "VQReadKeySerial"}}});
  ASSERT_EQ(first.size(), 1u);
  ASSERT_TRUE(first[0]["value"].is_string()) << first[0];
  EXPECT_EQ(first[0]["value"].get<std::string>().size(), 16u);
  EXPECT_TRUE(std::filesystem::exists(TokenDirectory() / "softhsm2.conf"));

  const Bytes cert = Enrol("enrolment", "/CN=Token Holder");
  const std::string seal = Base64(AsBytes("a small picture"));
  auto answers = env.Session({
      {{"member", "VQKEYSignData"}, {"args", {"text to sign", kDefaultPin}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {1, "123", "abc"}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "456", nullptr}}},
      {{"member", "VQWriteSeal"}, {"args", {seal, kDefaultPin}}},
      {{"member", "VQReadSeal"}},
      {{"member", "VQGetCertInfoFromKey"}, {"args", {2}}},
      {{"member", "VQGetCertInfoFromKey"}, {"args", {3}}},
  });
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[0]["lastResultCode"], 0) << answers[0];
  ExpectNamedSignature(answers[0], "Token Holder", "text to sign");
  // The challenge members present no PIN of their own: the one above is still in force.
  EXPECT_EQ(answers[1]["lastResultCode"], 0) << answers[1];
  ExpectNamedSignature(answers[1], "Token Holder", "");
  EXPECT_EQ(answers[2]["lastResultCode"], 0) << answers[2];
  ExpectNamedSignature(answers[2], "Token Holder", "");
  EXPECT_EQ(answers[3]["value"], 0);
  EXPECT_EQ(answers[4]["value"], seal);
  ASSERT_TRUE(answers[5]["value"].is_string()) << answers[5];
  EXPECT_EQ(answers[5]["value"].get<std::string>().rfind("Token Holder&Token Test CA&", 0), 0u);
  EXPECT_EQ(answers[6]["value"], nullptr);

  // What the members wrote, as another PKCS#11 application sees it.
  auto listing = Pkcs11(std::string("--list-objects --login --pin ") + kDefaultPin);
  for (const char* expected :
       {"Private Key Object; RSA", "Public Key Object; RSA 1024 bits", "label:      enrolment",
        "never extractable", "Certificate Object; type = X.509 cert",
        "subject:    DN: CN=Token Holder", "application:    'VQ_Tovrin seal'"}) {
    EXPECT_NE(listing.output.find(expected), std::string::npos) << expected << "\n"
                                                                << listing.output;
  }
}

// Nobody presented a PIN in this process: the provider asks the person at the keyboard, here
// through a stand-in for pinentry that logs what it was told and types the PIN. The question
// names the token and what the PIN is for: the start of the text to be signed.
TEST_F(TokenMembers, ThePinQuestionSaysWhatIsSigned) {
  Enrol("enrolment", "/CN=Token Holder");
  const auto pinentry = env.dir() / "pinentry";
  const auto log = env.dir() / "pinentry.log";
  std::ofstream(pinentry) << "#!/bin/sh\necho 'OK Pleased to meet you'\n"
                          << "while IFS= read -r line; do\n"
                          << R"(  printf '%s\n' "$line" >> ')" << log.string() << "'\n"
                          << "  case \"$line\" in\n"
                          << "    GETPIN) printf 'D " << kDefaultPin << "\\nOK\\n' ;;\n"
                          << "    BYE) echo OK; exit 0 ;;\n"
                          << "    *) echo OK ;;\n"
                          << "  esac\n"
                          << "done\n";
  std::filesystem::permissions(pinentry, std::filesystem::perms::owner_all);
  env.WriteSettings("[dialog]\nmode = 'pinentry'\npinentry = '" + pinentry.string() + "'\n");
  const std::string random(70, 'r');
  auto answers =
      env.Session({{{"member", "VQCSPInternalSignData"}, {"args", {2, random, nullptr}}}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["lastResultCode"], 0) << answers[0];
  std::ifstream in(log);
  const std::string told(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(told.find("SETDESC A program on this computer asks for the PIN of the token"),
            std::string::npos)
      << told;
  EXPECT_NE(told.find(" to sign the text “" + std::string(60, 'r') + "…”."), std::string::npos)
      << told;
  EXPECT_EQ(told.find(kDefaultPin), std::string::npos) << told;

  // Through the bridge, for a web page: the question names the page's origin. A bridge of its
  // own, stopped by its PID.
  std::filesystem::remove(log);
  env.WriteSettings("[dialog]\nmode = 'pinentry'\npinentry = '" + pinentry.string() +
                    "'\n[bridge]\nport = 0\nallowed_origins = ['https://shop.example.com']\n");
  const auto out = env.dir() / "bridge.out";
  const std::string command = env.Prefix() + ShellQuote(VqBinary().string()) + " bridge >" +
                              ShellQuote(out.string()) + " 2>&1 & echo $!";
  const CommandResult started = vq::testing::Run(command);
  const int pid = std::atoi(started.output.c_str());
  ASSERT_GT(pid, 0) << started.output;
  struct StopByPid {
    int pid;
    ~StopByPid() { ::kill(pid, SIGTERM); }
  } stop{pid};
  int port = 0;
  for (int i = 0; i < 200 && port == 0; ++i) {
    std::ifstream o(out);
    const std::string text(std::istreambuf_iterator<char>(o), {});
    const auto at = text.find("listening on http://127.0.0.1:");
    if (at != std::string::npos) port = std::atoi(text.c_str() + at + 30);
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GT(port, 0);
  httplib::Client bridge("127.0.0.1", port);
  bridge.set_read_timeout(60);
  const httplib::Headers page = {{"Origin", "https://shop.example.com"}};
  auto opened = bridge.Post("/v1/session", page, "{}", "application/json");
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->status, 200) << opened->body;
  const std::string session = nlohmann::json::parse(opened->body)["session"];
  auto called = bridge.Post(
      "/v1/session/" + session + "/call", page,
      nlohmann::json{{"member", "VQCSPInternalSignData"}, {"args", {2, "from the page", nullptr}}}
          .dump(),
      "application/json");
  ASSERT_TRUE(called);
  EXPECT_EQ(nlohmann::json::parse(called->body)["lastResultCode"], 0) << called->body;
  std::ifstream again(log);
  const std::string toldPage(std::istreambuf_iterator<char>(again), {});
  EXPECT_NE(toldPage.find("SETDESC The web page https://shop.example.com asks for the PIN of the "
                          "token"),
            std::string::npos)
      << toldPage;
  EXPECT_NE(toldPage.find(" to sign the text “from the page”."), std::string::npos) << toldPage;
}

TEST_F(TokenMembers, PinInForceLastsForTheSessionAndAWrongOneIsRefusedAtOnce) {
  Enrol("enrolment", "/CN=Token Holder");
  // A new process: no PIN in force, and nobody to ask for one.
  auto answers = env.Session({
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "1", nullptr}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", "wrong pin"}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", ""}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "2", nullptr}}},
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["lastResultCode"], -2);
  EXPECT_EQ(answers[1]["lastResultCode"], -13);
  EXPECT_EQ(answers[1]["value"], nullptr);
  EXPECT_EQ(answers[2]["lastResultCode"], -11);
  EXPECT_EQ(answers[3]["lastResultCode"], 0);
  EXPECT_EQ(answers[4]["lastResultCode"], 0);

  // A refused PIN ends the member before the token is opened to sign: the one PIN the user
  // would type is still there for the next member that asks for it.
  env.WriteSettings(std::string("[dialog]\nmode = 'scripted'\npins = ['") + kDefaultPin + "']\n");
  answers = env.Session({
      {{"member", "VQKEYSignData"}, {"args", {"t", "wrong pin"}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "3", nullptr}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "4", nullptr}}},
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["lastResultCode"], -13);
  EXPECT_EQ(answers[1]["lastResultCode"], 0) << "signed with the PIN typed when asked";
  EXPECT_EQ(answers[2]["lastResultCode"], 0) << "and that PIN stays in force";
}

TEST_F(TokenMembers, ProcessContainerAndProviderNamesChooseWhereTheCertificateComesFrom) {
  Enrol("first", "/CN=First Holder");
  auto second =
      env.Session({{{"member", "VQGenAndExportKey"}, {"args", {"second", kDefaultPin, 2}}},
                   {{"member", "VQGenAndExportKey"}, {"args", {"second", kDefaultPin, 2}}}});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_TRUE(second[0]["value"].is_string());
  EXPECT_EQ(second[1]["value"], nullptr) << "the container exists";
  EXPECT_EQ(second[1]["hresult"], 1);

  auto answers = env.Session({
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
      {{"member", "VQ_ContainerName"}, {"args", {"first"}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
      {{"member", "VQ_ContainerName"}, {"args", {"second"}}},  // a key, but no certificate
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
      {{"member", "VQ_ContainerName"}, {"args", {"missing"}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {2, "1", nullptr}}},
      {{"member", "VQ_ContainerName"}, {"args", {"first"}}},
      {{"member", "VQ_CSPNAME"}, {"args", {"Other CSP"}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
      {{"member", "VQ_CSPNAME"}, {"args", {"BELMOR VELNARD CSP1.0.0"}}},
      {{"member", "VQKEYSignData"}, {"args", {"t", kDefaultPin}}},
  });
  ASSERT_EQ(answers.size(), 12u);
  EXPECT_EQ(answers[0]["lastResultCode"], 0);
  EXPECT_EQ(answers[2]["lastResultCode"], 0);
  EXPECT_EQ(answers[4]["lastResultCode"], -14);
  EXPECT_EQ(answers[6]["lastResultCode"], -2);
  EXPECT_EQ(answers[9]["lastResultCode"], -14);
  EXPECT_EQ(answers[11]["lastResultCode"], 0);
  ExpectNamedSignature(answers[11], "First Holder", "t");
}

TEST_F(TokenMembers, PinChangeTakesEffectAtOnce) {
  auto answers = env.Session({
      {{"member", "VQModifyKeyPass"}, {"args", {"wrong pin", "654321"}}},
      {{"member", "VQModifyKeyPass"}, {"args", {kDefaultPin, "654321"}}},
      {{"member", "VQWriteSeal"}, {"args", {"AAAA", kDefaultPin}}},
      {{"member", "VQModifyKeyPass"}, {"args", {"654321", kDefaultPin}}},
  });
  ASSERT_EQ(answers.size(), 4u);
  EXPECT_EQ(answers[0]["value"], -13);
  EXPECT_EQ(answers[1]["value"], 0);
  EXPECT_EQ(answers[2]["value"], -13);
  EXPECT_EQ(answers[3]["value"], 0);
  EXPECT_EQ(Pkcs11(std::string("--list-objects --login --pin ") + kDefaultPin).exitCode, 0);
}

}  // namespace
}  // namespace vq::testing

namespace vq::testing {
namespace {

// A text whose first unit is a zero is not empty: its byte length is not 0, so the members go on
// to the token, which refuses the PIN (-13) instead of the member calling the text empty (-11).
TEST(TokenMemberArguments, ATextStartingWithAZeroUnitIsNotEmpty) {
  IsolateFromUsersSoftHsm();
  VqEnvironment env("[dialog]\nmode = 'none'\n");
  const std::string zeroFirst("\0abc", 4);
  auto answers = env.Session({
      {{"member", "VQModifyKeyPass"}, {"args", {zeroFirst, "new-pin-1"}}},
      {{"member", "VQWriteSeal"}, {"args", {"AAAA", zeroFirst}}},
      {{"member", "VQImportX509Cert"}, {"args", {"MIIB", zeroFirst, 2}}},
      {{"member", "VQModifyKeyPass"}, {"args", {"", "new-pin-1"}}},
  });
  ASSERT_EQ(answers.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(answers[i]["value"], -13) << answers[i];
  EXPECT_EQ(answers[3]["value"], -11) << "a text of no bytes is empty";
}

// The soft token's initial PIN is stored as the members present PINs: in the local code page.
TEST(TokenMemberArguments, ANonAsciiInitialPinOpensUnderAnotherCodePage) {
  IsolateFromUsersSoftHsm();
  const std::string pin = "\xE5\xAF\x86\xE7\xA0\x81" "2468";  // "密码2468" in the UTF-8 file
  VqEnvironment env("codepage = 'GBK'\n[dialog]\nmode = 'none'\n[token]\ninitial_pin = '" + pin +
                    "'\n");
  auto answers = env.Session({
      {{"member", "VQModifyKeyPass"}, {"args", {pin, "new-pin-1"}}},
      {{"member", "VQModifyKeyPass"}, {"args", {"new-pin-1", pin}}},
  });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["value"], 0) << answers[0];
  EXPECT_EQ(answers[1]["value"], 0) << answers[1];
}

}  // namespace
}  // namespace vq::testing
