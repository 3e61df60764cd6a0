// vq call and vq session as scripts use them: one JSON line per call, state kept across the
// calls of one session, clear errors for what cannot be called.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

// All eight requests share one session, so their order matters: the write to VQ_ContainerName
// fails and leaves -1 behind, which the second LastResultCode request then reads where the first
// read 0.
TEST(VqSession, AnswersEachLineAndKeepsStateAcrossCalls) {
  VqEnvironment env;
  auto answers = env.Session({
      {{"member", "LastResultCode"}},
      {{"member", "VQ_ContainerName"}, {"args", {""}}},
      {{"member", "LastResultCode"}, {"args", json::array()}},
      {{"member", "vqgetversion"}, {"args", json::array()}},
      {{"member", "NoSuchMember"}, {"args", json::array()}},
      {{"member", "VQPFXSignData"}, {"args", {"a"}}},
      {{"member", "VQGetCertInfoFromKey"}, {"args", {"1"}}},
      {{"member", "VQGetPFXByCID"}, {"args", {nullptr}}},
  });
  ASSERT_EQ(answers.size(), 8u);
  // Whole objects are compared here and in the next check, so an additional key fails the test as
  // much as a missing one.
  EXPECT_EQ(
      answers[0],
      (json{{"member", "LastResultCode"}, {"hresult", 0}, {"value", 0}, {"lastResultCode", 0}}));
  EXPECT_EQ(answers[1], (json{{"member", "VQ_ContainerName"},
                              {"hresult", 1},
                              {"lastResultCode", -1}}));  // no "value" for a property write
  EXPECT_EQ(answers[2]["value"], -1);                     // the same object answers
  // The request said "vqgetversion": names match without regard to case, and the answer carries
  // the member's own spelling.
  EXPECT_EQ(answers[3]["member"], "VQGetVersion");
  EXPECT_EQ(answers[3]["value"], "3.2");
  EXPECT_TRUE(answers[4].contains("error"));
  EXPECT_TRUE(answers[5].contains("error"));
  EXPECT_TRUE(answers[6].contains("error"));
  // A null argument is passed on to the member, which answers hresult 1 and a null value.
  EXPECT_EQ(answers[7]["value"], nullptr);
  EXPECT_EQ(answers[7]["hresult"], 1);
}

TEST(VqSession, MalformedLinesAreAnsweredAndTheSessionGoesOn) {
  VqEnvironment env;
  const auto in = env.dir() / "raw.in";
  WriteFileBytes(in, AsBytes("{not json\n[1,2]\n\n{\"member\":\"VQGetVersion\"}\n"));
  auto r = vq::testing::Run(env.Prefix() + ShellQuote(VqBinary().string()) + " session <" +
                            ShellQuote(in.string()));
  EXPECT_EQ(r.exitCode, 0);
  std::istringstream lines(r.output);
  std::string line;
  std::vector<json> answers;
  while (std::getline(lines, line)) answers.push_back(json::parse(line));
  // Four lines went in: broken JSON, an array instead of an object, a blank line and a good call.
  // The blank one gets no answer, which leaves three.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_TRUE(answers[0].contains("error"));
  EXPECT_TRUE(answers[1].contains("error"));
  EXPECT_EQ(answers[2]["value"], "3.2");
}

TEST(VqCall, OneCallOneLineAndExitCodes) {
  VqEnvironment env;
  auto r = env.Vq("call VQGetVersion");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(json::parse(r.output)["value"], "3.2");
  // Exit code 2 stands for a call that could not be made: an unknown name, one argument too many,
  // or text where a number belongs.
  EXPECT_EQ(env.Vq("call NoSuchMember").exitCode, 2);
  EXPECT_EQ(env.Vq("call VQGetVersion extra").exitCode, 2);
  EXPECT_EQ(env.Vq("call VQGetCertInfoFromKey notanumber").exitCode, 2);
  // The text 3 is accepted as a number and the member runs. Its hresult of 1 shows only in the
  // JSON; the exit code stays 0.
  r = env.Vq("call VQGetCertInfoFromKey 3");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(json::parse(r.output)["hresult"], 1);
}

TEST(VqCall, MalformedSettingsFileIsNamedNotIgnored) {
  VqEnvironment env("codepage = \n");
  auto r = env.Vq("call VQGetVersion");
  EXPECT_NE(r.exitCode, 0);
  EXPECT_NE(r.output.find("config.toml:1"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace vq::testing
