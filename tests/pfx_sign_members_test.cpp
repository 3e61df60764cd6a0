// The PFX-file signing members end to end: `vq` loads the module, calls through IDispatch, and
// openssl checks what comes back.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;
using Protection = PfxOptions::Protection;

TEST(PfxSignMembers, VQPFXSignDataOnLegacyAndModernFiles) {
  VqEnvironment env;
  struct Case {
    const char* what;
    Protection protection;
  } cases[] = {{"openssl pkcs12 -export -legacy", Protection::LegacyRc2},
               {"OpenSSL 3 defaults", Protection::Modern}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counter gives each case its own files, f0 and f1, so the second fixture does not
    // overwrite the first.
    PfxFixture f = MakePfx(env.dir(), "f" + std::to_string(n++), {.protection = c.protection});
    auto r = env.Vq("call VQPFXSignData Rand:123 " + ShellQuote(f.pfxFile.string()) + " pass");
    ASSERT_EQ(r.exitCode, 0) << r.output;
    json answer = json::parse(r.output);
    EXPECT_EQ(answer["lastResultCode"], 0);
    ASSERT_TRUE(answer["value"].is_string()) << r.output;
    ExpectSignedMessage(env.dir(), Base64DecodeWithOpenssl(env.dir(), answer["value"]), "Rand:123");
  }
}

TEST(PfxSignMembers, VQPFXSignDataExEnvelopesByteForByte) {
  VqEnvironment env;
  // The signer name contains the envelope's own separator. The expected head below has the name
  // cut there, as "Alice&", so the message starts right after the first ampersand.
  PfxFixture f = MakePfx(env.dir(), "ex", {.subject = "/CN=Alice&Co"});
  const std::string path = f.pfxFile.string();
  auto answers = env.Session({
      {{"member", "VQPFXSignData_Ex"}, {"args", {1, "123", "abc", path, "pass"}}},
      {{"member", "VQPFXSignData_Ex"}, {"args", {2, "123", "abc", path, "pass"}}},
  });
  ASSERT_EQ(answers.size(), 2u);
  // Variant 1 signs the random text and the user together and repeats the user after the message;
  // variant 2 signs the random text alone, so its tail is empty.
  struct Case {
    int variant;
    std::string signedText;
    std::string tail;
  } cases[] = {{1, "Rand:123User:abc", "User:abc"}, {2, "Rand:123", ""}};
  for (std::size_t i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.variant);
    EXPECT_EQ(answers[i]["lastResultCode"], 0) << answers[i].dump();
    ASSERT_TRUE(answers[i]["value"].is_string()) << answers[i].dump();
    Bytes envelope = Base64DecodeWithOpenssl(env.dir(), answers[i]["value"]);
    // variant, "Rand:", the random text, "Sign:", signer name, "&", message, ["User:", user]
    const std::string head = std::string(1, static_cast<char>(c.variant)) + "Rand:123Sign:Alice&";
    // Strictly greater, so at least one byte is left for the message and the unsigned subtraction
    // below cannot wrap.
    ASSERT_GT(envelope.size(), head.size() + c.tail.size());
    EXPECT_EQ(std::string(envelope.begin(), envelope.begin() + static_cast<long>(head.size())),
              head);
    EXPECT_EQ(std::string(envelope.end() - static_cast<long>(c.tail.size()), envelope.end()),
              c.tail);
    // The head is 20 bytes, so the message is the envelope less 28 bytes for variant 1, whose tail
    // is 8, and less 20 for variant 2. The span points into envelope, which has to outlive the
    // check.
    ByteSpan message(envelope.data() + head.size(), envelope.size() - head.size() - c.tail.size());
    ExpectSignedMessage(env.dir(), message, c.signedText);
  }
}

TEST(PfxSignMembers, FailuresAreSigningFailedAndAReadOnlyFileSigns) {
  VqEnvironment env;
  PfxFixture f = MakePfx(env.dir(), "codes");
  // This replaces the whole mode with read access for the owner, so for an ordinary user the first
  // call succeeds only if the member never needs to write to the file.
  std::filesystem::permissions(f.pfxFile, std::filesystem::perms::owner_read);
  const std::string path = f.pfxFile.string();
  auto answers = env.Session({
      {{"member", "VQPFXSignData"}, {"args", {"text", path, "pass"}}},
      {{"member", "VQPFXSignData"}, {"args", {"text", path, "wrong"}}},
      {{"member", "VQPFXSignData"}, {"args", {"text", path + ".missing", "pass"}}},
      {{"member", "VQPFXSignData"}, {"args", {std::string(10000, 'x'), path, "pass"}}},
      {{"member", "VQPFXSignData"}, {"args", {"text", path, std::string(100, 'p')}}},
  });
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0]["lastResultCode"], 0);
  EXPECT_TRUE(answers[0]["value"].is_string());
  // Starts past the one success. A wrong password, a missing file, a 10000-character text and a
  // 100-character password all give -2, so the code does not tell a caller which it was.
  for (std::size_t i = 1; i < answers.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(answers[i]["lastResultCode"], -2);
    EXPECT_EQ(answers[i]["value"], nullptr);
  }
}

}  // namespace
}  // namespace vq::testing
