// The modern form of the signing members (signing.digest = SHA-2, signed attributes, RFC 3161
// timestamps), checked by three independent verifiers that refuse MD5: OpenSSL's cms, NSS's
// signver and GnuTLS's certtool. Every path signs: a PFX file, a stored PFX, the token and the
// personal store.
#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <signal.h>  // NOLINT(modernize-deprecated-headers): kill() is POSIX's, not std::
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "tests/testing/nss_database.h"
#include "tests/testing/soft_token_fixture.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

constexpr const char* kDefaultPin = "123456";  // token.initial_pin's default
// The computer name is the SN that the certificate subjects below carry. Change the two together,
// or the personal store finds no certificate bound to this machine.
constexpr const char* kPersonalStore = R"(
[drives]
backend = "emulated"
computer_name = "SIGN-HOST"
[[drives.emulated]]
present = false
[dialog]
mode = "none"
)";

// The bytes go through a file because they are binary and cannot stand on a command line. Each
// call overwrites b64.in.
std::string Base64Of(const TempDir& dir, ByteSpan bytes) {
  WriteFileBytes(dir / "b64.in", bytes);
  return Run("openssl base64 -A -in " + ShellQuote((dir / "b64.in").string())).output;
}

std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

// The DER message inside a member's output: after "NAME&" for the named forms, after the
// envelope's "Sign:" for the envelope forms, the whole Base64 text otherwise.
Bytes MessageOf(const TempDir& dir, const std::string& output, bool envelope) {
  // Base64 has no "&" in its alphabet, so the first one found ends the name. Output without one is
  // taken whole.
  const auto amp = output.find('&');
  const std::string base64 = (!envelope && amp != std::string::npos) ? output.substr(amp + 1)
                                                                      : output;
  // For an envelope the Base64 wraps everything, so the "Sign:" mark can be seen only after
  // decoding. What follows the mark is raw bytes, not Base64 again.
  Bytes bytes = Base64DecodeWithOpenssl(dir, base64);
  if (!envelope) return bytes;
  const std::string text(bytes.begin(), bytes.end());
  auto sign = text.find("Sign:");
  EXPECT_NE(sign, std::string::npos);
  // The 5 is the length of "Sign:", so the copy starts at the first byte after the mark.
  return Bytes(bytes.begin() + static_cast<long>(sign + 5), bytes.end());
}

// What each verifier says of one message; `caPem` is the issuer the verifiers may trust.
struct Verdicts {
  CommandResult openssl, nss, gnutls;
};

// Writes the message and the expected content to fixed names in the directory, then puts the same
// file before all three tools. A verdict must be read before the next call if its files matter,
// since they are overwritten.
Verdicts VerifyEverywhere(const TempDir& dir, const Bytes& message, const std::string& content,
                          const std::filesystem::path& caPem) {
  WriteFileBytes(dir / "msg.p7", message);
  WriteFileBytes(dir / "content.bin", AsBytes(content));
  Verdicts v;
  // The default purpose check of openssl cms wants an S/MIME certificate; "-purpose any" lifts it,
  // so that the signature and the chain decide. The -binary option keeps the content from being
  // converted as text.
  v.openssl = Run("openssl cms -verify -inform DER -binary -in " + Q(dir / "msg.p7") +
                  " -CAfile " + Q(caPem) + " -purpose any -out " + Q(dir / "openssl.out"));
  // The message carries its own content. A good signature over some other text would still verify,
  // so the extracted bytes are compared as well.
  if (v.openssl.exitCode == 0) {
    Bytes out = ReadFileBytes(dir / "openssl.out");
    EXPECT_EQ(std::string(out.begin(), out.end()), content);
  }
  // NSS with its default policy, which refuses MD5 in signatures; the CA is trusted in a
  // database of the verifier's own.
  const auto nssdb = dir / ("verifier-nssdb-" + caPem.stem().string());
  if (!std::filesystem::exists(nssdb)) {
    std::filesystem::create_directories(nssdb);
    Run("certutil -N -d sql:" + Q(nssdb) + " --empty-password && certutil -A -d sql:" + Q(nssdb) +
        " -n ca -t C,C,C -i " + Q(caPem));
  }
  v.nss = Run("signver -V -d sql:" + Q(nssdb) + " -s " + Q(dir / "msg.p7") + " -i " +
              Q(dir / "content.bin") + " -v");
  // The verdict is read from the printed text, and its absence is turned into exit code 1, so that
  // callers can judge the three tools alike.
  if (v.nss.output.find("signatureValid=yes") == std::string::npos) v.nss.exitCode = 1;
  v.gnutls = Run("certtool --p7-verify --inder --infile " + Q(dir / "msg.p7") +
                 " --load-ca-certificate " + Q(caPem));
  return v;
}

// These are expectations rather than assertions, so one failure still shows what the other two
// verifiers said.
void ExpectAccepted(const Verdicts& v) {
  EXPECT_EQ(v.openssl.exitCode, 0) << "openssl: " << v.openssl.output;
  EXPECT_EQ(v.nss.exitCode, 0) << "signver: " << v.nss.output;
  EXPECT_EQ(v.gnutls.exitCode, 0) << "certtool: " << v.gnutls.output;
}

// "md5", "sha256" ... and whether signed attributes are there, as openssl's dump shows them.
struct Form {
  std::string digest;
  bool signingTime = false;
  bool signingCertificateV2 = false;
  bool timestampToken = false;
};

Form FormOf(const TempDir& dir, const Bytes& message) {
  WriteFileBytes(dir / "form.p7", message);
  auto dump = Run("openssl cms -cmsout -print -inform DER -in " + Q(dir / "form.p7"));
  Form f;
  // The digest stays empty if none of the names is found; if several are, the last in this list
  // wins.
  for (const char* d : {"md5", "sha256", "sha384", "sha512"}) {
    // "algorithm: sha256 (2.16.840...)", never "sha256WithRSAEncryption"
    if (dump.output.find(std::string("algorithm: ") + d + " (") != std::string::npos) f.digest = d;
  }
  f.signingTime = dump.output.find("signingTime") != std::string::npos;
  f.signingCertificateV2 = dump.output.find("id-smime-aa-signingCertificateV2") !=
                           std::string::npos;
  f.timestampToken = dump.output.find("id-smime-aa-timeStampToken") != std::string::npos;
  return f;
}

// Gives each test its own environment directory, a signer certificate in it and a way to switch
// the signing settings. The vq commands of a test run as separate processes, so what they share is
// what lies in that environment: the settings file, the stores and the token.
class ModernSignature : public ::testing::Test {
 protected:
  ModernSignature() { IsolateFromUsersSoftHsm(); }
  void UseSettings(const std::string& signing) {
    // The whole file is written anew, so a call replaces the signing table of the call before it.
    // The argument is the body of that table, as TOML lines.
    env_.WriteSettings(std::string(kPersonalStore) + "[signing]\n" + signing);
  }
  // This has to stay declared before pfx_: members are built in declaration order, and the
  // certificate is made inside this environment's directory.
  VqEnvironment env_{kPersonalStore};
  PfxFixture pfx_ = MakePfx(env_.dir(), "signer", {.subject = "/CN=Modern Signer/SN=SIGN-HOST"});
};

TEST_F(ModernSignature, EveryDigestVerifiesInThreePeersThatRefuseMd5) {
  const std::string text = "pay 100 to Bob";
  // The default stays the classic form, which a peer without MD5 refuses: that is why the
  // setting exists.
  auto classic = env_.Vq("call VQPFXSignData " + ShellQuote(text) + " " + Q(pfx_.pfxFile) +
                         " pass");
  ASSERT_EQ(classic.exitCode, 0) << classic.output;
  const Bytes classicMessage = MessageOf(env_.dir(), json::parse(classic.output)["value"], false);
  EXPECT_EQ(FormOf(env_.dir(), classicMessage).digest, "md5");
  // The refusal is asked of certtool alone here; the other two verdicts on the classic form are
  // left open.
  EXPECT_NE(VerifyEverywhere(env_.dir(), classicMessage, text, pfx_.caCertPem).gnutls.exitCode, 0);

  for (const char* digest : {"sha256", "sha384", "sha512"}) {
    // Three digests with and without attributes make six forms, each signed under freshly written
    // settings.
    for (bool attributes : {false, true}) {
      SCOPED_TRACE(std::string(digest) + (attributes ? " with attributes" : " without"));
      UseSettings(std::string("digest = \"") + digest + "\"\nattributes = " +
                  (attributes ? "true" : "false") + "\n");
      auto r = env_.Vq("call VQPFXSignData " + ShellQuote(text) + " " + Q(pfx_.pfxFile) +
                       " pass");
      ASSERT_EQ(r.exitCode, 0) << r.output;
      const Bytes message = MessageOf(env_.dir(), json::parse(r.output)["value"], false);
      const Form form = FormOf(env_.dir(), message);
      EXPECT_EQ(form.digest, digest);
      // The two attributes go together: both are present when the setting is on, and neither when
      // it is off.
      EXPECT_EQ(form.signingTime, attributes);
      EXPECT_EQ(form.signingCertificateV2, attributes);
      ExpectAccepted(VerifyEverywhere(env_.dir(), message, text, pfx_.caCertPem));
    }
  }
}

TEST_F(ModernSignature, EverySigningPathAppliesTheSetting) {
  // The personal store signs only with a certificate of its one issuer, bound to this machine.
  const PfxFixture bound = MakePfx(env_.dir(), "bound",
                                   {.subject = "/CN=Zhang San/SN=SIGN-HOST",
                                    .issuerSubject = "/C=CN/O=北京贝摩科技有限公司/CN=CA"});
  // The personal store is looked for under the environment's home directory, so this path has to
  // match the place where the vq process reads it.
  NssDatabase personal(env_.dir() / "home" / ".pki" / "nssdb");
  personal.Import(bound);
  UseSettings("digest = \"sha256\"\nattributes = true\n");
  const std::string b64 = Base64Of(env_.dir(), pfx_.pfx);
  // One import fills the registry store and the other the token. The cases below run in later
  // processes and find both, so a failure here would make them fail for the wrong reason.
  auto answers = env_.Session({
      {{"member", "VQImportPFXToReg"}, {"args", {b64, "pass"}}},
      {{"member", "VQImportPFX"}, {"args", {b64, "pass", kDefaultPin}}},
  });
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["value"], 0) << answers[0];
  const std::string cid = "Modern Signer";  // the signer name is the CID
  ASSERT_EQ(answers[1]["value"], 0) << answers[1];

  // The flag tells MessageOf how to unwrap the output, and signedText is the content the verifiers
  // must find. The envelope members sign the number with a prefix: the argument "42" is signed as
  // "Rand:42".
  struct Case {
    const char* what;
    json request;
    bool envelope;
    std::string signedText;
  } cases[] = {
      {"file", {{"member", "VQPFXSignData"}, {"args", {"t1", pfx_.pfxFile.string(), "pass"}}},
       false, "t1"},
      {"file envelope",
       {{"member", "VQPFXSignData_Ex"}, {"args", {2, "42", "", pfx_.pfxFile.string(), "pass"}}},
       true, "Rand:42"},
      {"stored", {{"member", "VQCIDSignData"}, {"args", {"t2", cid, "pass"}}}, false, "t2"},
      {"token", {{"member", "VQKEYSignData"}, {"args", {"t3", kDefaultPin}}}, false, "t3"},
      {"token envelope", {{"member", "VQCSPInternalSignData"}, {"args", {2, "43", ""}}}, true,
       "Rand:43"},
      {"personal store", {{"member", "VQ_PfxOfIESignData"}, {"args", {"44"}}}, true, "Rand:44"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The token keeps the PIN for the process: the envelope member follows VQKEYSignData.
    auto out = std::string(c.what) == "token envelope"
                   ? env_.Session({{{"member", "VQKEYSignData"}, {"args", {"x", kDefaultPin}}},
                                   c.request})
                   : env_.Session({c.request});
    ASSERT_FALSE(out.empty());
    // When a login request goes first, its answer comes first too; the one under test is the last.
    const json& answer = out.back();
    ASSERT_TRUE(answer["value"].is_string()) << answer;
    std::string value = answer["value"];
    // This member puts a name and "&" before the Base64 of its envelope. MessageOf leaves such a
    // prefix alone for envelopes, so it is cut off here.
    if (c.envelope && std::string(c.what) == "token envelope") value = value.substr(value.find('&') + 1);
    Bytes message = MessageOf(env_.dir(), value, c.envelope);
    if (std::string(c.what) == "file envelope") {
      // The signature part of this envelope is itself "NAME&" + message.
      const std::string part(message.begin(), message.end());
      // For the name "Modern Signer" the "&" stands at index 13, so 14 bytes are dropped and the
      // message starts at its first DER byte.
      message.erase(message.begin(), message.begin() + static_cast<long>(part.find('&') + 1));
    }
    EXPECT_EQ(FormOf(env_.dir(), message).digest, "sha256");
    const bool personalStore = std::string(c.what) == "personal store";
    // The personal store signs with the certificate from the other issuer, so its signature chains
    // to that CA and not to the fixture's.
    ExpectAccepted(VerifyEverywhere(env_.dir(), message, c.signedText,
                                    personalStore ? bound.caCertPem : pfx_.caCertPem));
  }
}

// A local authority: openssl ts -reply behind a loopback HTTP server, started and stopped here.
class LocalTsa {
 public:
  // Makes the keys and certificates, starts the server as a child process and returns once its
  // port is known, so that Url() can be used at once. The mode is handed to the server and also
  // names the directory, which keeps several authorities in one environment apart.
  LocalTsa(const TempDir& dir, const std::string& mode)
      : dir_(dir.path() / ("tsa-" + mode)), tls_(mode == "tls") {
    std::filesystem::create_directories(dir_);
    const std::string d = dir_.string();
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before openssl reads it.
    std::ofstream(dir_ / "serial") << "01\n";
    std::ofstream(dir_ / "tsa.cnf")
        << "[ tsa ]\ndefault_tsa = tsa1\n[ tsa1 ]\nserial = " << d << "/serial\n"
        << "crypto_device = builtin\nsigner_digest = sha256\ndefault_policy = 1.2.3.4.1\n"
        << "digests = sha256, sha384, sha512\naccuracy = secs:1\nordering = yes\n"
        << "tsa_name = yes\ness_cert_id_chain = no\ness_cert_id_alg = sha256\n"
        << "[ ext ]\nextendedKeyUsage = critical,timeStamping\n"
        << "[ server ]\nextendedKeyUsage = serverAuth\nsubjectAltName = IP:127.0.0.1\n";
    // The root signs two certificates from one request: tsa.pem for stamping and server.pem for
    // HTTPS. Both therefore belong to tsa.key. The -nodes option leaves the keys without a
    // passphrase, so nothing waits for input.
    auto made = Run("cd " + ShellQuote(d) +
                    " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem "
                    "-subj '/CN=Test TSA Root' -days 2 2>&1"
                    " && openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr "
                    "-subj '/CN=Test Time Authority' 2>&1"
                    " && openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                    "-days 2 -extfile tsa.cnf -extensions ext -out tsa.pem 2>&1"
                    " && openssl x509 -req -in tsa.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
                    "-days 2 -extfile tsa.cnf -extensions server -out server.pem 2>&1");
    EXPECT_EQ(made.exitCode, 0) << made.output;
    pid_ = fork();
    if (pid_ == 0) {
      execlp("python3", "python3", (std::string(VQ_SOURCE_DIR) + "/tests/testing/tsa_server.py").c_str(),
             d.c_str(), mode.c_str(), static_cast<char*>(nullptr));
      // Reached only if python3 could not be started. Using _exit keeps the child from running the
      // test program's exit handlers and flushing its copied buffers a second time.
      _exit(127);
    }
    // Waits for the port file for at most 200 times 50 ms, which is 10 seconds.
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the file never appeared, the read fails and the port keeps its initial 0, which the next
    // line reports.
    std::ifstream(dir_ / "port") >> port_;
    EXPECT_GT(port_, 0) << "the local authority did not start";
  }
  ~LocalTsa() {
    // After a failed fork the value is -1, and kill with -1 would signal every process the user
    // may reach.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      // Collects the ended child, which would otherwise stay behind as a zombie until the test
      // program exits.
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string Url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + "/tsa";
  }
  const std::filesystem::path& dir() const { return dir_; }

 private:
  std::filesystem::path dir_;
  bool tls_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The time-stamp token of the message's signer, and the signature value it stamps.
struct StampedSignature {
  Bytes token;
  Bytes signature;
};

// Gives nothing if the message does not parse, does not have exactly one signer, or carries no
// time-stamp attribute of the expected type. The pointers taken from the CMS object are borrowed
// from it, so the bytes are copied out before it is freed.
std::optional<StampedSignature> TokenOf(const Bytes& message) {
  const unsigned char* p = message.data();
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(message.size()));
  if (cms == nullptr) return std::nullopt;
  std::optional<StampedSignature> out;
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  if (signers != nullptr && sk_CMS_SignerInfo_num(signers) == 1) {
    CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
    // Starting from -1 makes the search begin at the first attribute; a negative result means
    // there is none.
    const int at = CMS_unsigned_get_attr_by_NID(si, NID_id_smime_aa_timeStampToken, -1);
    if (at >= 0) {
      X509_ATTRIBUTE* attr = CMS_unsigned_get_attr(si, at);
      ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(attr, 0);
      ASN1_OCTET_STRING* sig = CMS_SignerInfo_get0_signature(si);
      // For this type OpenSSL keeps the complete encoding, tag and length included, so the copied
      // bytes are a whole DER token that can be written to a file as it is.
      if (value != nullptr && value->type == V_ASN1_SEQUENCE) {
        out = StampedSignature{
            Bytes(value->value.sequence->data,
                  value->value.sequence->data + value->value.sequence->length),
            Bytes(sig->data, sig->data + sig->length)};
      }
    }
  }
  CMS_ContentInfo_free(cms);
  return out;
}

// Writes the high half of each byte first: 0xAF gives "af". The 32 bytes of the digest become 64
// characters, the form that openssl ts takes after -digest.
std::string Sha256Hex(const Bytes& data) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < n; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

TEST_F(ModernSignature, TimestampFromALocalAuthorityVerifiesWithOpensslTs) {
  LocalTsa tsa(env_.dir(), "grant");
  const std::string text = "stamped text";
  // The token is an unsigned attribute, so it has to work with and without signed attributes.
  for (bool attributes : {true, false}) {
    SCOPED_TRACE(attributes ? "with attributes" : "without attributes");
    UseSettings(std::string("digest = \"sha256\"\nattributes = ") + (attributes ? "true" : "false") +
                "\ntimestamp_url = \"" + tsa.Url() + "\"\n");
    auto r = env_.Vq("call VQPFXSignData " + ShellQuote(text) + " " + Q(pfx_.pfxFile) + " pass");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    ASSERT_TRUE(json::parse(r.output)["value"].is_string()) << r.output;
    const Bytes message = MessageOf(env_.dir(), json::parse(r.output)["value"], false);
    EXPECT_TRUE(FormOf(env_.dir(), message).timestampToken);
    ExpectAccepted(VerifyEverywhere(env_.dir(), message, text, pfx_.caCertPem));
    auto stamped = TokenOf(message);
    ASSERT_TRUE(stamped);
    WriteFileBytes(env_.dir() / "token.der", stamped->token);
    // The stamp covers the signature value and not the text, hence the digest of
    // stamped->signature. The -token_in option says that the file is a bare token rather than a
    // full response. The authority's certificate is passed as untrusted, so the chain must still
    // lead to the CA file.
    auto verify = vq::testing::Run("openssl ts -verify -token_in -in " + Q(env_.dir() / "token.der") +
                      " -digest " + Sha256Hex(stamped->signature) + " -CAfile " +
                      Q(tsa.dir() / "ca.pem") + " -untrusted " + Q(tsa.dir() / "tsa.pem"));
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
  }
}

TEST_F(ModernSignature, AnAuthorityThatDoesNotStampMakesTheSignatureFail) {
  // "tls": an HTTPS authority whose certificate the system does not trust is no authority.
  for (const char* mode : {"reject", "garbage", "other-imprint", "slow", "tls"}) {
    SCOPED_TRACE(mode);
    LocalTsa tsa(env_.dir(), mode);
    UseSettings("digest = \"sha256\"\ntimestamp_url = \"" + tsa.Url() +
                "\"\ntimestamp_timeout_seconds = 2\n");
    // The result code is asked for in the same session, directly after the call that set it.
    auto answers = env_.Session({
        {{"member", "VQPFXSignData"}, {"args", {"x", pfx_.pfxFile.string(), "pass"}}},
        {{"member", "LastResultCode"}},
    });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["value"], nullptr) << answers[0];
    EXPECT_EQ(answers[1]["value"], -2);
  }
  // Nobody listening at all.
  UseSettings(
      "digest = \"sha256\"\ntimestamp_url = \"http://127.0.0.1:9/tsa\"\n"
      "timestamp_timeout_seconds = 2\n");
  auto answers = env_.Session({
      {{"member", "VQPFXSignData"}, {"args", {"x", pfx_.pfxFile.string(), "pass"}}}});
  // Guards the index below; a session that died would return fewer answers.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["value"], nullptr);
}

TEST_F(ModernSignature, VqSignAsksForTheFormAndVqVerifyReportsIt) {
  LocalTsa tsa(env_.dir(), "grant");
  std::ofstream(env_.dir() / "pw.txt") << "pass\n";
  // The fixture's settings have no signing table, so the digest, the attributes and the stamp can
  // come only from these options.
  auto r = env_.Vq("sign --pfx " + Q(pfx_.pfxFile) + " --password-file " + Q(env_.dir() / "pw.txt") +
                   " --digest sha384 --attributes --timestamp " + ShellQuote(tsa.Url()) + " -o " +
                   Q(env_.dir() / "sig.txt") + " 'stamped by vq'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = env_.Vq("verify --json --ca " + Q(pfx_.caCertPem) + " " + Q(env_.dir() / "sig.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // Parsing starts at the first brace, so text printed ahead of the JSON does no harm.
  const json report = json::parse(r.output.substr(r.output.find('{')));
  const json& v = report["verification"];
  EXPECT_EQ(v["digest"], "SHA384") << v;
  EXPECT_EQ(v["signedAttributes"], true);
  EXPECT_TRUE(v.contains("signingTime")) << v;
  // The chain can be judged because --ca named the issuer in the verify call.
  EXPECT_EQ(v["chainTrusted"], true);
  ASSERT_TRUE(v.contains("timestamp")) << v;
  EXPECT_EQ(v["timestamp"]["signatureValid"], true);
  EXPECT_EQ(v["timestamp"]["imprintValid"], true);
  EXPECT_NE(v["timestamp"]["authority"].get<std::string>().find("Test Time Authority"),
            std::string::npos);

  // The settings file is untouched: the next plain signature is the classic form again.
  r = env_.Vq("sign --pfx " + Q(pfx_.pfxFile) + " --password-file " + Q(env_.dir() / "pw.txt") +
              " -o " + Q(env_.dir() / "plain.txt") + " plain");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // No CA is given this time: just the reported digest matters here, and the exit code is not
  // looked at.
  r = env_.Vq("verify --json " + Q(env_.dir() / "plain.txt"));
  EXPECT_EQ(json::parse(r.output.substr(r.output.find('{')))["verification"]["digest"], "MD5");

  // Over HTTPS, trusted through the CA store that OpenSSL is pointed at.
  LocalTsa secure(env_.dir(), "tls");
  // The variable has to stand directly before the command on the shell line, so the line is put
  // together by hand. OpenSSL takes the file as its default CA store, which is what separates this
  // run from the "tls" case in the test above, where the same kind of authority is turned down.
  r = vq::testing::Run("SSL_CERT_FILE=" + Q(secure.dir() / "ca.pem") + " " + env_.Prefix() +
                       Q(VqBinary()) + " sign --pfx " + Q(pfx_.pfxFile) + " --password-file " +
                       Q(env_.dir() / "pw.txt") + " --timestamp " + ShellQuote(secure.Url()) +
                       " over-tls </dev/null");
  EXPECT_EQ(r.exitCode, 0) << r.output;

  // An authority that refuses: nothing is signed, and vq says why.
  LocalTsa refusing(env_.dir(), "reject");
  r = env_.Vq("sign --pfx " + Q(pfx_.pfxFile) + " --password-file " + Q(env_.dir() / "pw.txt") +
              " --digest sha256 --timestamp " + ShellQuote(refusing.Url()) + " text");
  EXPECT_NE(r.exitCode, 0) << r.output;
  // The message has to name the option, so that the user can tell a failed stamp from a bad
  // certificate or password.
  EXPECT_NE(r.output.find("--timestamp"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vq::testing
