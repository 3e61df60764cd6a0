// The friendly vq commands as people and scripts use them: vq sign, verify, store, members and
// demo, each checked against the openssl command as the independent peer. Where a capability
// below the interface is not built yet, the test says which and skips.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/testing/soft_token_fixture.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

// Command lines here are single strings read by a shell, so a path goes in quoted; otherwise a
// space in the temporary directory's name would split it into two arguments.
std::string Q(const std::filesystem::path& p) {
  return ShellQuote(p.string());
}

// Runs the line exactly as given. A caller that starts vq through it must put env.Prefix() in
// front of the binary itself, or vq runs outside the test's environment.
CommandResult Sh(const std::string& commandLine) {
  return vq::testing::Run(commandLine);
}

// Sets the subject and leaves the other options at their defaults. The tests below count on the
// default password being "pass", which is what they write to pw.txt.
PfxOptions Subject(const std::string& subject) {
  PfxOptions o;
  o.subject = subject;
  return o;
}

// Returns the whole file as it is; a line end at the close of the file stays in the string.
std::string Text(const std::filesystem::path& f) {
  Bytes b = ReadFileBytes(f);
  return {b.begin(), b.end()};
}

// The JSON object that a --json command prints (standard error may precede it).
json LastJson(const std::string& output) {
  // Looks for the last line that begins with a brace. For "note\n{..." the match is at 4 and
  // parsing starts at 5; output that begins with the brace has no match and is parsed whole. Text
  // that is not JSON gives a discarded value instead of throwing here, but looking up a key in
  // that value throws, which also fails the test.
  const auto at = output.rfind("\n{");
  return json::parse(at == std::string::npos ? output : output.substr(at + 1), nullptr, false);
}

// Skips when the credential store still answers every write with -30 (not built yet).
#define SKIP_WITHOUT_STORE(jsonAnswer)                               \
  if ((jsonAnswer).value("exitCode", 0) != 0 &&                      \
      (jsonAnswer).dump().find("\"code\":-30") != std::string::npos) \
  GTEST_SKIP() << "the credential store is still a stub on this tree"

// Signs in three ways (text argument, challenge envelope, text on standard input) and then with a
// wrong password. The steps share one environment and one PFX, and later steps reuse pw.txt.
TEST(VqSign, SignsWithAPfxFileAndVerifiesWithOpensslAndVqVerify) {
  VqEnvironment env;
  PfxFixture pfx = MakePfx(env.dir(), "alice", Subject("/CN=Alice Example/O=Test Org"));
  // The line end is not part of the password: the PFX opens with "pass", so vq has to drop the
  // newline when it reads the file.
  WriteFileBytes(env.dir() / "pw.txt", AsBytes("pass\n"));
  const std::string pw = " --password-file " + Q(env.dir() / "pw.txt");

  auto r = env.Vq("sign --pfx " + Q(pfx.pfxFile) + pw + " -o " + Q(env.dir() / "sig.txt") +
                  " 'hello, world'");
  // Must come before the ASSERT below, because GTEST_SKIP returns from the test and a failed
  // ASSERT would report an error first.
  if (r.exitCode == 1 && r.output.find("code -2") != std::string::npos)
    GTEST_SKIP() << "PFX signing is still a stub on this tree: " << r.output;
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("ok: the Base64 signed message (VQPFXSignData, code 0)"),
            std::string::npos)
      << r.output;
  const std::string sig = Text(env.dir() / "sig.txt");
  // openssl judges the signature before vq verify does. With vq alone on both sides, a mistake
  // shared by signing and verifying would go unnoticed.
  SignedMessageReport peer =
      InspectSignedMessage(env.dir(), Base64DecodeWithOpenssl(env.dir(), sig));
  EXPECT_TRUE(peer.verified) << peer.diagnostics;
  EXPECT_EQ(peer.content, "hello, world");
  EXPECT_TRUE(peer.digestIsMd5);

  r = env.Vq("verify --json --ca " + Q(pfx.caCertPem) + " --expect 'hello, world' " +
             Q(env.dir() / "sig.txt"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The chain counts as trusted here because --ca names the CA that issued the fixture's
  // certificate.
  json v = LastJson(r.output)["verification"];
  EXPECT_EQ(v["form"], "VQPFXSignData");
  EXPECT_EQ(v["signer"]["name"], "Alice Example");
  EXPECT_EQ(v["chainTrusted"], true);
  // The same signature file with another expected text: a content mismatch alone must turn the
  // exit code to 1.
  EXPECT_EQ(env.Vq("verify --expect 'something else' " + Q(env.dir() / "sig.txt")).exitCode, 1);

  // The challenge form, the password from a descriptor, verified through a pipe.
  r = Sh("{ " + env.Prefix() + Q(VqBinary()) + " sign --pfx " + Q(pfx.pfxFile) +
         " --password-fd 3 --envelope --user bob 4711 3<" + Q(env.dir() / "pw.txt") +
         " 2>/dev/null | " + env.Prefix() + Q(VqBinary()) +
         " verify --expect Rand:4711User:bob; }");
  // A pipeline's exit code is that of its last command, here verify. A failing sign still shows,
  // as verify then has no envelope to accept. Challenge 4711 and user bob are signed as the one
  // text "Rand:4711User:bob".
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("VQPFXSignData_Ex output: Base64 signature envelope, variant 1"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("user name:   \"bob\""), std::string::npos) << r.output;

  // Password and text both on standard input: the first line is the password.
  r = Sh("printf 'pass\\nfrom stdin' | " + env.Prefix() + Q(VqBinary()) + " sign --pfx " +
         Q(pfx.pfxFile) + " --password-fd 0 -o " + Q(env.dir() / "stdin.sig"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  peer = InspectSignedMessage(env.dir(),
                              Base64DecodeWithOpenssl(env.dir(), Text(env.dir() / "stdin.sig")));
  // printf ends without a newline, so the content is exactly what follows the first line end; a
  // password line leaking into the text, or a lost first character, would show here.
  EXPECT_EQ(peer.content, "from stdin");

  // A wrong password: the member's code and its meaning, exit 1; text from a file and stdin.
  WriteFileBytes(env.dir() / "wrong.txt", AsBytes("nope\n"));
  WriteFileBytes(env.dir() / "in.txt", AsBytes("from a file"));
  r = env.Vq("sign --json --pfx " + Q(pfx.pfxFile) + " --password-file " +
             Q(env.dir() / "wrong.txt") + " --file " + Q(env.dir() / "in.txt"));
  EXPECT_EQ(r.exitCode, 1) << r.output;
  json j = LastJson(r.output);
  // The JSON report lists the interface calls made, in order; the first is the signing call that
  // failed. The Chinese message is expected although no locale was chosen, as the field has its
  // own language.
  EXPECT_EQ(j["calls"][0]["code"], -2);
  EXPECT_EQ(j["calls"][0]["message_zh"],
            "使用 PFX 文件签名失败（文件不存在、不是 PFX、密码错误或签名数据过大）");
}

// Exit code 2 marks a request that vq turned down itself; a call that was made and failed gives 1,
// as in the wrong-password case above.
TEST(VqSign, RefusesBadRequestsBeforeCallingAndNeverWantsASecretOnTheCommandLine) {
  VqEnvironment env;
  PfxFixture pfx = MakePfx(env.dir(), "p");
  // The argument text goes into the command line unquoted so that the shell splits it into words;
  // paths inside it are therefore quoted one by one.
  struct Case {
    std::string args;
    const char* message;
  } cases[] = {
      {"sign hello", "say what to sign with"},
      {"sign --token --personal hello", "say what to sign with"},
      {"sign --cid X --envelope hello", "a stored PFX signs texts only"},
      {"sign --personal --user bob hello", "has no user name"},
      {"sign --pfx " + Q(pfx.pfxFile) + " --user bob hello", "add --envelope"},
      // No terminal (the test has none) and no file: the password cannot be had.
      {"sign --pfx " + Q(pfx.pfxFile) + " hello", "no terminal to ask for the PFX password on"},
      {"sign --cid X --password-file /nonexistent hello", "cannot read /nonexistent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // setsid -w starts vq in a session without a controlling terminal, waits for it and passes its
    // exit code on. Without it, a developer's own terminal could be asked for the password and the
    // test would hang. setsid runs its first argument as a program, so the prefix has to begin
    // with a command, not with a bare variable assignment.
    auto r = Sh("setsid -w " + env.Prefix() + Q(VqBinary()) + " " + c.args + " </dev/null");
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
  }
  EXPECT_NE(env.Vq("sign --password x").exitCode, 0) << "there is no such option";
}

TEST(VqSign, ATokenFailureSaysWhetherTheTokenOrItsKeyIsMissing) {
  IsolateFromUsersSoftHsm();
  // Both cases exit with 1, so the cause text is what tells a missing token from a token without a
  // key.
  struct Case {
    const char* what;
    const char* settings;
    const char* cause;
  } cases[] = {
      {"no token in a reader that is not there",
       "[dialog]\nmode = 'none'\n[providers.\"BELMOR VELNARD CSP1.0.0\"]\n"
       "module = '/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so'\n",
       "no token was found"},
      {"a fresh soft token without a key pair",
       "[dialog]\nmode = 'none'\n[token]\ndiscover = false\n", "holds no key pair"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new environment for each case, so that the settings and token state of one cannot reach
    // the next.
    VqEnvironment env(c.settings);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before vq reads it.
    std::ofstream(env.dir() / "pin.txt") << "123456\n";
    auto r = env.Vq("sign --token --pin-file " + ShellQuote((env.dir() / "pin.txt").string()) +
                    " hello");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find(c.cause), std::string::npos) << r.output;
  }
}

// One record goes through its whole life, and each step needs the state the step before left: the
// order cannot be changed freely. The scripted "no" is there for the overwrite question of the
// second import.
TEST(VqStore, ImportListShowExportSealPasswdDelete) {
  VqEnvironment env("[dialog]\nmode = \"scripted\"\nanswers = [\"no\"]\n");
  PfxFixture pfx = MakePfx(env.dir(), "rec", Subject("/CN=Store Person/O=Org"));
  WriteFileBytes(env.dir() / "pw.txt", AsBytes("pass\n"));
  WriteFileBytes(env.dir() / "new.txt", AsBytes("changed\n"));
  const std::string pw = " --password-file " + Q(env.dir() / "pw.txt");

  auto r = env.Vq("store import --json " + Q(pfx.pfxFile) + pw);
  json j = LastJson(r.output);
  // Stands before the ASSERT so that an unbuilt store skips the test instead of failing it.
  SKIP_WITHOUT_STORE(j);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // No CID was given; it is taken from the common name in the certificate's subject, and the rest
  // of the test addresses the record by it.
  EXPECT_EQ(j["cid"], "Store Person");

  // The same CID again: the scripted user says No; nothing is replaced, exit 3.
  r = env.Vq("store import " + Q(pfx.pfxFile) + pw);
  EXPECT_EQ(r.exitCode, 3) << r.output;
  EXPECT_NE(r.output.find("declined: the user declined to overwrite the stored certificate "
                          "(VQImportPFXToReg, code 1)"),
            std::string::npos)
      << r.output;

  r = env.Vq("store list");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find("Store Person\n"), std::string::npos) << r.output;

  r = env.Vq("store show 'Store Person' --json" + pw);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  j = LastJson(r.output);
  EXPECT_EQ(j["certificate"]["subject"], "Store Person");
  EXPECT_EQ(j["certificate"]["issuer"], "Test CA");
  // Has to be checked before the seal step below, which gives the record a seal.
  EXPECT_EQ(j["hasSeal"], false);

  r = env.Vq("store seal 'Store Person' --text 'SEAL-TEXT'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The same subcommand reads the seal when --text is absent and writes it when present.
  r = env.Vq("store seal 'Store Person'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("SEAL-TEXT\n"), std::string::npos) << r.output;
  // A seal cannot exist by itself: a CID that holds no PFX is refused and no record is made for
  // it.
  r = env.Vq("store seal 'Nobody' --text x");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("the CID holds no PFX (VQImportSealToReg, code -31)"), std::string::npos)
      << r.output;

  // Takes the old password from pw.txt and the new one from new.txt; from here on "pass" no longer
  // opens the record.
  r = env.Vq("store passwd 'Store Person'" + pw + " --new-password-file " +
             Q(env.dir() / "new.txt"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  r = env.Vq("store export 'Store Person' -o " + Q(env.dir() / "out.pfx"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // The exported file holds a private key, so the group must have no access: masking the mode with
  // group_all has to leave no bit set.
  EXPECT_EQ(std::filesystem::status(env.dir() / "out.pfx").permissions() &
                std::filesystem::perms::group_all,
            std::filesystem::perms::none);
  // The peer opens the exported PFX with the new password only.
  r = Sh("openssl pkcs12 -in " + Q(env.dir() / "out.pfx") +
         " -passin pass:changed -nokeys -clcerts | openssl x509 -noout -subject");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("CN = Store Person"), std::string::npos) << r.output;
  // The old password must fail on the same file. Together with the check above, this shows that
  // the PFX itself was encrypted anew, not just a password noted beside it.
  EXPECT_NE(
      Sh("openssl pkcs12 -in " + Q(env.dir() / "out.pfx") + " -passin pass:pass -noout").exitCode,
      0);

  r = env.Vq("store delete 'Store Person'");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Deleting the same CID again is an error with its own code, not a silent success, so scripts
  // can tell the two apart.
  r = env.Vq("store delete 'Store Person'");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("code -32"), std::string::npos) << r.output;
  r = env.Vq("store list --json");
  // An empty store is reported as an empty array; null or a missing key would fail this
  // comparison.
  EXPECT_EQ(LastJson(r.output)["cids"], json::array());
}

TEST(VqDemo, RunsEndToEndTwiceWithoutAskingAnything) {
  // With dialogs off there is nobody to answer a question, so a demo that needed one could not
  // succeed.
  VqEnvironment env("[dialog]\nmode = \"none\"\n");
  auto r = env.Vq("demo --json");
  json j = LastJson(r.output);
  SKIP_WITHOUT_STORE(j);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(j["version"], "3.2");
  EXPECT_EQ(j["textSignature"]["ok"], true);
  EXPECT_EQ(j["textSignature"]["chainTrusted"], true);
  EXPECT_EQ(j["challengeSignature"]["form"], "VQPFXSignData_Ex");
  const std::string cid = j["cid"];
  // rfind with position 0 can match at the start only, so this tests a prefix: the CID first, then
  // the issuer's name, each closed by "&".
  EXPECT_EQ(j["certInfo"].get<std::string>().rfind(cid + "&VQ Demo CA&", 0), 0u) << j["certInfo"];

  // The demo's own files stand up to the peer: its signature verifies against its CA.
  const std::filesystem::path dir = j["directory"].get<std::string>();
  r = Sh("openssl verify -CAfile " + Q(dir / "demo-ca.pem") + " " + Q(dir / "signer.pem"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // password.txt must be closed to both group and others, so the two masks are joined before the
  // comparison.
  EXPECT_EQ(std::filesystem::status(dir / "password.txt").permissions() &
                (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);

  // What it suggests works as printed.
  for (int i : {0, 1, 2}) {
    // Each suggestion is a complete command line with its own quoting, so it is handed to sh -c as
    // one quoted word. The prefix stands before sh, and the commands inside inherit the
    // environment from it.
    SCOPED_TRACE(j["tryNext"][i].get<std::string>());
    r = Sh(env.Prefix() + "sh -c " + ShellQuote(j["tryNext"][i].get<std::string>()) +
           " </dev/null");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The newlines on both sides demand a line of its own; "NOT verified", which vq prints for a
    // failure, would not match.
    EXPECT_NE(r.output.find("\nverified\n"), std::string::npos) << r.output;
  }

  // A second run replaces the first run's record instead of piling up or asking.
  r = env.Vq("demo");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // cid still holds the value from the first run, so this shows that the second run removed that
  // very record; the list below then has one entry, not two.
  EXPECT_NE(r.output.find("deleted CID " + cid), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("The demo worked. Try next:"), std::string::npos);
  r = env.Vq("store list --json");
  EXPECT_EQ(LastJson(r.output)["cids"].size(), 1u) << r.output;
}

TEST(VqMembers, TableDetailsAndJsonAgree) {
  VqEnvironment env;
  auto r = env.Vq("members");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.output.find(" 28  method            VQFormatKey() -> INT iSuccess\n"),
            std::string::npos)
      << r.output;
  // The name is typed in lower case on purpose: the lookup ignores case. The details give each
  // code's meaning in English and Chinese.
  r = env.Vq("members vqformatkey");
  EXPECT_NE(r.output.find("-21 no token was found / 未找到令牌"), std::string::npos) << r.output;
  r = env.Vq("members --json");
  json all = json::parse(r.output);
  ASSERT_EQ(all.size(), 28u);
  // Indexes count from 0, so this is the 17th member. A member added or moved before it shifts the
  // index, and the row number 28 and the total above depend on the table in the same way.
  EXPECT_EQ(all[16]["name"], "VQImportPFXToReg");
  EXPECT_EQ(all[16]["outcome"], "iSuccess");
  EXPECT_EQ(all[16]["params"][1]["name"], "strPass");
  EXPECT_EQ(env.Vq("members NoSuch").exitCode, 2);
}

// Every kind of text a command prints for people follows the locale; no language set is English.
TEST(VqOutcomes, AreToldInChineseWhenTheLocaleAsks) {
  // One environment serves all cases, because each of them either fails or just prints; the
  // Chinese and the English run therefore meet the same state.
  VqEnvironment env;
  // There is one exit code for both languages: the locale may change the wording but not the
  // result.
  const struct {
    const char* args;
    int exitCode;
    const char* chinese;
    const char* english;
  } cases[] = {
      {"store delete ''", 1, "失败：CID 为空（VQDeleteRegKeyByCID 代码 -11）",
       "failed: the CID is empty (VQDeleteRegKeyByCID, code -11)"},
      {"sign --help", 0, "使用 PFX 文件 FILE 签名", "Sign with the PFX file FILE"},
      {"frobnicate", 2, "vq: 未知的命令：frobnicate", "vq: unknown command: frobnicate"},
      {"store show", 2, "缺少参数：必须给出 cid", "missing argument: cid is required"},
      {"token keygen c --key-spec 5", 2, "--key-spec：5 不在 {1,2} 之中",
       "--key-spec: 5 not in {1,2}"},
      {"call NoSuch", 2, "vq call: 未知的方法：NoSuch", "vq call: unknown member: NoSuch"},
      {"call VQGetAllCID extra", 2, "VQGetAllCID 需要 0 个参数，实际给了 1 个",
       "VQGetAllCID takes 0 argument(s), got 1"},
      {"members NoSuch", 2, "vq members: 未知的方法：NoSuch", "vq members: unknown member: NoSuch"},
      {"bridge origins", 0, "尚未允许或拒绝过任何来源",
       "no origin has been allowed or refused yet"},
      {"bridge origins --revoke https://x.example", 1, "https://x.example 既未被允许，也未被拒绝",
       "https://x.example was neither allowed nor refused"},
      {"reg export 'HKEY_LOCAL_MACHINE\\NoSuch'", 1, "没有这个键：HKEY_LOCAL_MACHINE\\NoSuch",
       "no such key: HKEY_LOCAL_MACHINE\\NoSuch"},
      {"regsvr /nonexistent/libVQ_Tovrin.so", 3, "无法加载模块 /nonexistent/libVQ_Tovrin.so",
       "cannot load the module /nonexistent"},
      {"token list --help", 0, "提供者名称", "The provider name"},
      {"bridge --help", 0, "0 到 65535；0：任意端口", "0 to 65535; 0: any"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string command = env.Prefix() + Q(VqBinary()) + " " + c.args + " </dev/null";
    // LANGUAGE, LC_ALL and LC_MESSAGES outrank LANG, so they are emptied; a value inherited from
    // the developer's shell would otherwise decide the language.
    auto zh = Sh("env LANGUAGE= LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 " + command);
    EXPECT_EQ(zh.exitCode, c.exitCode) << zh.output;
    EXPECT_NE(zh.output.find(c.chinese), std::string::npos) << zh.output;
    // Here all four variables are removed, not emptied, to test the default when no language is
    // set at all.
    auto en = Sh("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + command);
    EXPECT_EQ(en.exitCode, c.exitCode) << en.output;
    EXPECT_NE(en.output.find(c.english), std::string::npos) << en.output;
  }
}

TEST(VqVerify, SaysWhatIsWrongWithWhatIsNotASignature) {
  VqEnvironment env;
  // The line has the outer form of a token signature, a name, "&" and Base64 text, so verify has
  // to look at the decoded bytes to turn it down.
  WriteFileBytes(env.dir() / "junk.txt", AsBytes("Alice&bm90IGEgbWVzc2FnZQ==\n"));
  auto r = env.Vq("verify " + Q(env.dir() / "junk.txt"));
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.output.find("neither a signed message nor a signature envelope"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("NOT verified"), std::string::npos);
  // A file that cannot be read is a bad request, code 2, unlike the readable file above that fails
  // verification with code 1.
  EXPECT_EQ(env.Vq("verify /nonexistent").exitCode, 2);
}

}  // namespace
}  // namespace vq::testing

namespace vq::testing {
namespace {

// A chain of steps on one token: key pair, seal, PIN change, PFX import, signature. The seal needs
// the key pair, and every step after the PIN change has to use the new PIN.
TEST(VqToken, SerialKeysSealPinPfxAndSigningOnTheSoftToken) {
  // Reading the seal presents no PIN: the provider asks for one, here from the scripted list.
  VqEnvironment env("[dialog]\nmode = \"scripted\"\nanswers = [\"yes\"]\npins = [\"123456\"]\n");
  // Drops a SOFTHSM2_CONF inherited from the test process before the prefix applies, so that it
  // cannot point vq at another token store.
  const std::string vq = "env -u SOFTHSM2_CONF " + env.Prefix() + Q(VqBinary());
  auto Vq = [&](const std::string& args) { return Sh(vq + " " + args + " </dev/null"); };
  WriteFileBytes(env.dir() / "pin.txt", AsBytes("123456\n"));  // the soft token's initial PIN
  WriteFileBytes(env.dir() / "new-pin.txt", AsBytes("654321\n"));
  WriteFileBytes(env.dir() / "pw.txt", AsBytes("pass\n"));
  const std::string pin = " --pin-file " + Q(env.dir() / "pin.txt");
  // Valid only once the token passwd step below has succeeded; until then the token answers to the
  // PIN in pin.txt.
  const std::string newPin = " --pin-file " + Q(env.dir() / "new-pin.txt");

  // Doubles as the probe for a soft token: if even the serial cannot be read, the rest is skipped.
  auto r = Vq("token serial");
  if (r.exitCode != 0) GTEST_SKIP() << "no soft token on this tree: " << r.output;
  EXPECT_NE(r.output.find("ok: the token serial (VQReadKeySerial, code 0)"), std::string::npos);

  // A signature key pair in the first (so the default) container; its modulus comes back.
  r = Vq("token keygen first --key-spec 2 --json" + pin);
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_GE(LastJson(r.output)["publicKey"].get<std::string>().size(), 100u);

  // A seal image, kept with that key pair, comes back byte for byte; the PIN from a descriptor.
  Bytes image(3000);
  // The product is cut to 8 bits: i = 37 gives 259, stored as 3. As 7 is odd, the first 256 bytes
  // take each byte value once, zero and newline included, so a path that treats the seal as text
  // would damage it.
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7);
  WriteFileBytes(env.dir() / "seal.png", image);
  // In "--pin-fd 3 3<" the first 3 is the option's value, and the second, joined to "<", is the
  // descriptor the shell opens on the PIN file.
  r = Sh("{ " + vq + " token seal write " + Q(env.dir() / "seal.png") + " --pin-fd 3 3<" +
         Q(env.dir() / "pin.txt") + "; }");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  // No PIN option here: the scripted list supplies 123456, which is still the right PIN. After the
  // change below, this same read would present the wrong one.
  r = Vq("token seal read -o " + Q(env.dir() / "back.png"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(ReadFileBytes(env.dir() / "back.png"), image);

  // A PIN change: the old PIN is refused from then on.
  r = Vq("token passwd" + pin + " --new-pin-file " + Q(env.dir() / "new-pin.txt"));
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Vq("token seal write " + Q(env.dir() / "seal.png") + pin);
  EXPECT_EQ(r.exitCode, 1);
  // The failure must be put down to the PIN, by its own code, and not to the seal or the key pair,
  // which worked a few steps earlier.
  EXPECT_NE(r.output.find("the token rejected the PIN (VQWriteSeal, code -13)"), std::string::npos)
      << r.output;

  // A PFX onto the token, then a signature with the token's key that the peer verifies.
  PfxFixture pfx = MakePfx(env.dir(), "tok", Subject("/CN=Token Holder"));
  // Two secrets are needed: the password opens the PFX and the new PIN opens the token.
  r = Vq("token import-pfx " + Q(pfx.pfxFile) + " --password-file " + Q(env.dir() / "pw.txt") +
         newPin);
  if (r.exitCode == 1 && r.output.find("code -21") != std::string::npos)
    GTEST_SKIP() << "PFX import into the token is still a stub on this tree: " << r.output;
  ASSERT_EQ(r.exitCode, 0) << r.output;
  r = Vq("token info --json");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(LastJson(r.output)["signatureCertificate"].get<std::string>().rfind(
                "Token Holder&Test CA&", 0),
            0u)
      << r.output;
  r = Vq("sign --token" + newPin + " -o " + Q(env.dir() / "tok.sig") + " 'by token'");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const std::string sig = Text(env.dir() / "tok.sig");
  // Token signatures carry the holder's name in front of the Base64 text. "Token Holder&" is 13
  // characters long, hence substr(13) below; the ASSERT comes first because a shorter string would
  // make substr throw.
  ASSERT_EQ(sig.rfind("Token Holder&", 0), 0u) << sig;
  SignedMessageReport peer =
      InspectSignedMessage(env.dir(), Base64DecodeWithOpenssl(env.dir(), sig.substr(13)));
  EXPECT_TRUE(peer.verified) << peer.diagnostics;
  EXPECT_EQ(peer.content, "by token");
  // vq verify gets the file with the name still in front, so it must separate the name from the
  // signature itself.
  r = Vq("verify --ca " + Q(pfx.caCertPem) + " --expect 'by token' " + Q(env.dir() / "tok.sig"));
  EXPECT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace
}  // namespace vq::testing

namespace vq::testing {
namespace {

// The prompt on a real terminal (a pseudo-terminal made by `script`): the password is typed
// after the prompt appears, is not echoed, and the signature comes out.
TEST(VqPrompt, AsksForThePasswordOnTheTerminalWithoutEcho) {
  if (Sh("command -v script >/dev/null").exitCode != 0) GTEST_SKIP() << "no `script` command";
  VqEnvironment env;
  PfxOptions o;
  // An unusual value, so that finding it in the output can mean only that it was echoed. The
  // signed text "typed" is just its beginning and does not match the search.
  o.password = "typed-Secret-42";
  PfxFixture pfx = MakePfx(env.dir(), "tty", o);
  const auto dir = env.dir().path();
  // No password option is given and standard input is not redirected, so vq has to ask on the
  // terminal that script provides.
  const std::string command = env.Prefix() + Q(VqBinary()) + " sign --pfx " + Q(pfx.pfxFile) +
                              " -o " + Q(dir / "sig.txt") + " typed";
  // Opening the FIFO for reading and writing on descriptor 3 does not block, and keeps a writer
  // open so that script sees no end of input early. The loop waits up to 300 times 0.1 s, about 30
  // seconds, for the prompt. The password must not be sent sooner: the terminal echoes what
  // arrives before vq has turned the echo off.
  const std::string shell =
      "cd " + Q(dir) +
      " && mkfifo in && exec 3<>in && "
      "{ script -qec " +
      ShellQuote(command) +
      " /dev/null <in >out 2>&1 & } && "
      "for i in $(seq 300); do grep -q 'PFX password: ' out && break; sleep 0.1; done; "
      "printf '%s\\n' " +
      ShellQuote(o.password) +
      " >&3; wait; status=$?; exec 3>&-; "
      "cat out; exit $status";
  // Quoted a second time as a whole: the inner quoting of the vq command is for script -c, this
  // one for bash -c.
  auto r = Sh("bash -c " + ShellQuote(shell));
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("PFX password: "), std::string::npos) << r.output;
  // The file out holds all that the terminal showed, standard error included, so an echoed
  // password would be in it.
  EXPECT_EQ(r.output.find(o.password), std::string::npos) << "echoed: " << r.output;
  SignedMessageReport peer =
      InspectSignedMessage(env.dir(), Base64DecodeWithOpenssl(env.dir(), Text(dir / "sig.txt")));
  // A signature that verifies shows that the typed password really opened the PFX.
  EXPECT_TRUE(peer.verified) << peer.diagnostics;
  EXPECT_EQ(peer.content, "typed");
}

}  // namespace
}  // namespace vq::testing
