// Tokens as users have them: key pairs enrolled by another tool (pkcs11-tool) on SoftHSM2 and on
// opencryptoki's soft token (its daemon pkcsslotd started here), and OpenSC's module with no
// reader. `vq session` and the friendly commands drive the module; openssl verifies every
// signature; pkcs11-tool reads what the component writes.
#include <gtest/gtest.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/testing/soft_token_fixture.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

constexpr const char* kDefaultPin = "123456";  // token.initial_pin's default
constexpr const char* kOpenScModule = "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so";
constexpr const char* kOpencryptokiModule =
    "/usr/lib/x86_64-linux-gnu/opencryptoki/libopencryptoki.so.0";

// pkcs11-tool on one token: its module, the environment it needs and the user PIN.
struct Pkcs11Peer {
  std::string prefix;  // "ENV=... pkcs11-tool --module M [--slot N]"
  std::string pin;
  CommandResult operator()(const std::string& args) const { return Run(prefix + " " + args); }
};

// A key pair made on the token by pkcs11-tool (--keypairgen), and a certificate for it written
// beside it with the same CKA_ID (--write-object), as a CA's enrolment leaves them.
Bytes EnrolWithPkcs11Tool(const TempDir& dir, const Pkcs11Peer& tool, const std::string& id,
                          const std::string& label, const std::string& usage,
                          const std::string& subject) {
  auto made = tool("--login --pin " + tool.pin + " --keypairgen --key-type rsa:2048 --id " + id +
                   " --label " + ShellQuote(label) + " " + usage);
  EXPECT_EQ(made.exitCode, 0) << made.output;
  const auto pub = dir / (id + ".pub.der");
  auto read = tool("--read-object --type pubkey --id " + id + " -o " + ShellQuote(pub.string()));
  EXPECT_EQ(read.exitCode, 0) << read.output;
  auto modulus = Run("openssl rsa -pubin -inform DER -in " + ShellQuote(pub.string()) +
                     " -noout -modulus");
  std::string hex = modulus.output.substr(modulus.output.find('=') + 1);
  while (!hex.empty() && !std::isxdigit(static_cast<unsigned char>(hex.back()))) hex.pop_back();
  Bytes bigEndian;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bigEndian.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  while (!bigEndian.empty() && bigEndian.front() == 0) bigEndian.erase(bigEndian.begin());
  EXPECT_EQ(bigEndian.size(), 256u) << modulus.output;
  const Bytes littleEndian(bigEndian.rbegin(), bigEndian.rend());
  Bytes cert = CertificateForModulus(dir, littleEndian, subject, "p11-" + id);
  const auto certFile = dir / (id + ".cert.der");
  WriteFileBytes(certFile, cert);
  auto written = tool("--login --pin " + tool.pin + " --write-object " +
                      ShellQuote(certFile.string()) + " --type cert --id " + id + " --label " +
                      ShellQuote(label));
  EXPECT_EQ(written.exitCode, 0) << written.output;
  return cert;
}

// "N&" + Base64(message): the signer name, and the message verified by openssl.
void ExpectSigned(const TempDir& dir, const json& answer, std::string_view signer,
                  std::string_view text) {
  ASSERT_TRUE(answer["value"].is_string()) << answer;
  const std::string out = answer["value"];
  const auto amp = out.find('&');
  ASSERT_NE(amp, std::string::npos);
  EXPECT_EQ(out.substr(0, amp), signer);
  const Bytes message = Base64DecodeWithOpenssl(dir, out.substr(amp + 1));
  if (!text.empty()) {
    ExpectSignedMessage(dir, message, text);
    return;
  }
  // An envelope: type byte, "Rand:..", "Sign:", message, and for type 1 "User:..".
  const std::string e(AsText(message));
  const auto sign = e.find("Sign:");
  ASSERT_NE(sign, std::string::npos);
  const auto user = e.rfind("User:");
  const std::size_t end = (e[0] == 1 && user != std::string::npos) ? user : e.size();
  std::string signedText = e.substr(1, sign - 1);
  if (e[0] == 1) signedText += e.substr(end);
  ExpectSignedMessage(dir, ByteSpan(message).subspan(sign + 5, end - sign - 5), signedText);
}

// Signing and the certificate report on a token that holds key pairs enrolled by pkcs11-tool.
void ExpectEnrolledPairsWork(const VqEnvironment& env, const std::string& pin,
                             const std::string& signer) {
  auto answers = env.Session({
      {{"member", "VQKEYSignData"}, {"args", {"text to sign", pin}}},
      {{"member", "VQCSPInternalSignData"}, {"args", {1, "8417", "someone"}}},
      {{"member", "VQGetCertInfoFromKey"}, {"args", {2}}},
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["lastResultCode"], 0) << answers[0];
  ExpectSigned(env.dir(), answers[0], signer, "text to sign");
  EXPECT_EQ(answers[1]["lastResultCode"], 0) << answers[1];
  ExpectSigned(env.dir(), answers[1], signer, "");
  ASSERT_TRUE(answers[2]["value"].is_string()) << answers[2];
  EXPECT_EQ(answers[2]["value"].get<std::string>().rfind(signer + "&Token Test CA&", 0), 0u)
      << answers[2];
}

class SoftHsmStack : public ::testing::Test {
 protected:
  SoftHsmStack() {
    IsolateFromUsersSoftHsm();
    // The soft token comes into being on first use.
    auto first = env.Session({{{"member", "VQReadKeySerial"}}});
    EXPECT_TRUE(first.at(0)["value"].is_string()) << first.at(0);
    tool.prefix = "SOFTHSM2_CONF=" +
                  ShellQuote((env.dir() / "home" / "data" / "vq_tovrin" / "token" /
                              "softhsm2.conf")
                                 .string()) +
                  " pkcs11-tool --module " + kSoftHsmModulePath;
    tool.pin = kDefaultPin;
  }
  VqEnvironment env{"[dialog]\nmode = 'none'\n"};
  Pkcs11Peer tool;
};

TEST_F(SoftHsmStack, KeyPairsEnrolledByAnotherToolSignAndReport) {
  // Two pairs in the order of their names: "a spare" has no certificate, so "b enrolled", the
  // first pair that has one, is the default container.
  auto spare = tool("--login --pin " + tool.pin +
                    " --keypairgen --key-type rsa:2048 --id 01 --label 'a spare' --usage-sign");
  ASSERT_EQ(spare.exitCode, 0) << spare.output;
  EnrolWithPkcs11Tool(env.dir(), tool, "4a", "b enrolled", "--usage-sign", "/CN=Enrolled Holder");
  ExpectEnrolledPairsWork(env, kDefaultPin, "Enrolled Holder");

  // The pair's usage says which key spec it serves: SoftHSM2 gives a generated pair decrypt and
  // unwrap beside sign, so the same pair is the exchange pair as well.
  auto exchange = env.Session({{{"member", "VQGetCertInfoFromKey"}, {"args", {1}}},
                               {{"member", "VQGetCertInfoFromKey"}, {"args", {2}}}});
  ASSERT_TRUE(exchange.at(0)["value"].is_string()) << exchange.at(0);
  EXPECT_EQ(exchange.at(0)["value"], exchange.at(1)["value"]);

  // The seal goes with the default container and reads back.
  const std::string seal = "c2VhbCBpbWFnZQ==";
  auto sealed = env.Session({{{"member", "VQWriteSeal"}, {"args", {seal, kDefaultPin}}},
                             {{"member", "VQReadSeal"}}});
  EXPECT_EQ(sealed.at(0)["value"], 0) << sealed.at(0);
  EXPECT_EQ(sealed.at(1)["value"], seal) << sealed.at(1);

  // The friendly command lists the pairs as containers, the default one marked.
  auto listed = env.Vq("token list");
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("b enrolled"), std::string::npos) << listed.output;
  EXPECT_NE(listed.output.find("a spare"), std::string::npos) << listed.output;
}

TEST_F(SoftHsmStack, WhatTheComponentMakesOtherSoftwareReadsAsKeyPairs) {
  auto made = env.Session({{{"member", "VQGenAndExportKey"}, {"args", {"made here", kDefaultPin, 2}}}});
  ASSERT_TRUE(made.at(0)["value"].is_string()) << made.at(0);
  auto listing = tool("--list-objects --login --pin " + tool.pin);
  for (const char* expected : {"Private Key Object; RSA", "Public Key Object; RSA 1024 bits",
                               "label:      made here", "ID:         026d616465206865726"}) {
    EXPECT_NE(listing.output.find(expected), std::string::npos) << expected << "\n"
                                                                << listing.output;
  }
}

// OpenSC's module with no reader at all: every command answers and exits by itself.
TEST(OpenScStack, WithoutAReaderEveryCommandAnswersAndExits) {
  if (access(kOpenScModule, R_OK) != 0) GTEST_SKIP() << "OpenSC's module is not installed";
  VqEnvironment env(std::string("[dialog]\nmode = 'none'\n[providers.\"BELMOR VELNARD CSP1.0.0\"]\n"
                                "module = '") +
                    kOpenScModule + "'\n");
  struct Case {
    const char* args;
    int exitCode;
  };
  for (const Case& c : {Case{"call VQReadKeySerial", 0}, Case{"token serial", 1},
                        Case{"token info", 1}, Case{"token list", 0}}) {
    SCOPED_TRACE(c.args);
    auto r = env.Vq(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  }
}

// opencryptoki's soft token (slot 3), with its slot daemon started (and stopped) here unless the
// machine runs it already. The daemon and the token's store belong to the machine, so the case
// runs only as root.
class OpencryptokiStack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "pkcsslotd and its token store need root";
    if (access(kOpencryptokiModule, R_OK) != 0 || access("/usr/sbin/pkcsslotd", X_OK) != 0)
      GTEST_SKIP() << "opencryptoki is not installed";
    // Under the leak checker: opencryptoki's C_Finalize unmaps its slot library with blocks of
    // that library still allocated, which the checker then reports at every exit. They are the
    // module's, so its programs run without the leak check (the rest of the suite keeps it).
    if (const char* asan = std::getenv("ASAN_OPTIONS")) {
      savedAsanOptions_ = asan;
      ::setenv("ASAN_OPTIONS", (savedAsanOptions_ + ":detect_leaks=0").c_str(), 1);
    }
    if (vq::testing::Run("pgrep -x pkcsslotd").exitCode != 0) {
      // Our own daemon, on a fresh store: the software token keeps its objects here.
      vq::testing::Run("rm -rf /var/lib/opencryptoki/swtok/TOK_OBJ/* "
                       "/var/lib/opencryptoki/swtok/NVTOK.DAT /var/lib/opencryptoki/swtok/MK_*");
      auto started = vq::testing::Run("/usr/sbin/pkcsslotd && sleep 0.2 && pgrep -x -n pkcsslotd");
      ASSERT_EQ(started.exitCode, 0) << started.output;
      daemon_ = std::stoi(started.output);
    }
    // With the machine's own daemon (a systemd unit), its store stays as it is; the token is
    // initialised afresh with the default SO PIN, which works on a machine where nobody changed it.
    tool.prefix = std::string("pkcs11-tool --module ") + kOpencryptokiModule + " --slot 3";
    tool.pin = "11223344";  // opencryptoki takes PINs of 4 to 8 characters
    auto init = tool("--init-token --label vqock --so-pin 87654321");
    // A daemon started just now may still be setting up its shared memory on a loaded machine:
    // the module cannot initialise until it has, so our own daemon gets a few seconds.
    for (int i = 0; i < 40 && init.exitCode != 0 && daemon_ > 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      init = tool("--init-token --label vqock --so-pin 87654321");
    }
    if (init.exitCode != 0 && daemon_ == 0)
      GTEST_SKIP() << "the machine's software token keeps an SO PIN of its own";
    ASSERT_EQ(init.exitCode, 0) << init.output;
    auto pin = tool("--login --login-type so --so-pin 87654321 --init-pin --pin " + tool.pin);
    ASSERT_EQ(pin.exitCode, 0) << pin.output;
  }
  void TearDown() override {
    if (!savedAsanOptions_.empty()) ::setenv("ASAN_OPTIONS", savedAsanOptions_.c_str(), 1);
    if (daemon_ <= 0) return;
    ::kill(daemon_, SIGTERM);
    for (int i = 0; i < 50 && ::kill(daemon_, 0) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pid_t daemon_ = 0;
  std::string savedAsanOptions_;
  Pkcs11Peer tool;
};

TEST_F(OpencryptokiStack, EnrolledPairsSignAndEveryCommandExits) {
  VqEnvironment env(std::string("[dialog]\nmode = 'none'\n[providers.\"BELMOR VELNARD CSP1.0.0\"]\n"
                                "module = '") +
                    kOpencryptokiModule + "'\ntoken_label = 'vqock'\n");
  EnrolWithPkcs11Tool(env.dir(), tool, "07", "ock enrolled", "--usage-sign", "/CN=Ock Holder");
  ExpectEnrolledPairsWork(env, tool.pin, "Ock Holder");
  // Six processes in a row, each of which used to hang in its exit now and then.
  for (int i = 0; i < 6; ++i) {
    auto r = env.Vq("token serial");
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
  auto listed = env.Vq("token list");
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("ock enrolled"), std::string::npos) << listed.output;

  // The token's own limits, in words beside the member's code.
  WriteFileBytes(env.dir() / "pin.txt", AsBytes(tool.pin));
  WriteFileBytes(env.dir() / "long-pin.txt", AsBytes(std::string("123456789")));
  struct Case {
    std::string args;
    const char* code;
    const char* words;
  };
  const std::string pinFile = " --pin-file " + ShellQuote((env.dir() / "pin.txt").string());
  for (const Case& c :
       {Case{"token passwd" + pinFile + " --new-pin-file " +
                 ShellQuote((env.dir() / "long-pin.txt").string()),
             "code -26", "The token takes PINs of 4 to 8 characters; the new PIN has 9."},
        Case{"token seal write " + ShellQuote((env.dir() / "pin.txt").string()) +
                 " --pin-file " + ShellQuote((env.dir() / "long-pin.txt").string()),
             "code -13", "The token takes PINs of 4 to 8 characters; the PIN given has 9."}}) {
    SCOPED_TRACE(c.args);
    auto r = env.Vq(c.args);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.code), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.words), std::string::npos) << r.output;
  }
}

// The seal record's own limit, in words beside its code.
TEST_F(SoftHsmStack, ASealTooLargeIsSaidInWords) {
  WriteFileBytes(env.dir() / "pin.txt", AsBytes(std::string(kDefaultPin)));
  WriteFileBytes(env.dir() / "big.png", Bytes(70000, 0x42));
  auto r = env.Vq("token seal write " + ShellQuote((env.dir() / "big.png").string()) +
                  " --pin-file " + ShellQuote((env.dir() / "pin.txt").string()));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("code -24"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("A seal record holds at most 65535 bytes, an image of at most 65510; "
                          "this image has 70000."),
            std::string::npos)
      << r.output;
}

}  // namespace
}  // namespace vq::testing
