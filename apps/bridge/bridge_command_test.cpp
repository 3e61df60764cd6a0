// `vq bridge origins`: the local user's remembered answers, listed and revoked from the command.
#include <gtest/gtest.h>

#include <filesystem>

#include "apps/bridge/origin_decisions.h"
#include "tests/testing/vq_process.h"

namespace vq::bridge {
namespace {

// The command and `decisions` work on the same file under the test's home directory, so an answer
// remembered here is what the command lists, and a revocation by the command is what Lookup reads
// back.
TEST(VqBridgeOrigins, ListsAndRevokesRememberedAnswers) {
  vq::testing::VqEnvironment env(R"([bridge]
allowed_origins = ["https://Config.Example"]
)");
  OriginDecisions decisions(env.dir() / "home" / "data" / "vq_tovrin" / "bridge-origins.json");
  std::string error;
  ASSERT_TRUE(decisions.Remember("https://bank.example", true, &error)) << error;
  ASSERT_TRUE(decisions.Remember("https://ads.example", false, &error)) << error;

  // The setting is written with capitals but expected in lower case, with its source named.
  // Remembered answers must end right after the origin, which the trailing newline pins.
  auto listed = env.Vq("bridge origins");
  EXPECT_EQ(listed.exitCode, 0) << listed.output;
  EXPECT_NE(listed.output.find("allowed  https://config.example  (setting bridge.allowed_origins)"),
            std::string::npos)
      << listed.output;
  EXPECT_NE(listed.output.find("allowed  https://bank.example\n"), std::string::npos);
  EXPECT_NE(listed.output.find("refused  https://ads.example\n"), std::string::npos);

  auto revoked = env.Vq("bridge origins --revoke HTTPS://ADS.EXAMPLE/");
  EXPECT_EQ(revoked.exitCode, 0) << revoked.output;
  EXPECT_EQ(decisions.Lookup("https://ads.example", &error), std::nullopt);
  EXPECT_EQ(decisions.Lookup("https://bank.example", &error), true);

  auto unknown = env.Vq("bridge origins --revoke https://never.example");
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_NE(unknown.output.find("was neither allowed nor refused"), std::string::npos);

  EXPECT_EQ(env.Vq("bridge origins --revoke-all").exitCode, 0);
  auto empty = env.Vq("bridge origins");
  EXPECT_EQ(empty.output.find("bank.example"), std::string::npos) << empty.output;
}

TEST(VqBridgeOrigins, AFileThatCannotBeTrustedIsReportedNotRewritten) {
  vq::testing::VqEnvironment env;
  auto file = env.dir() / "home" / "data" / "vq_tovrin" / "bridge-origins.json";
  std::filesystem::create_directories(file.parent_path());
  // `{x` is not JSON. The command must fail, point to --revoke-all and leave both bytes as they
  // were.
  vq::testing::WriteFileBytes(file, Bytes{'{', 'x'});
  auto listed = env.Vq("bridge origins");
  EXPECT_EQ(listed.exitCode, 1);
  EXPECT_NE(listed.output.find("--revoke-all"), std::string::npos) << listed.output;
  EXPECT_EQ(vq::testing::ReadFileBytes(file), (Bytes{'{', 'x'}));
}

TEST(VqBridge, RefusesSettingsOutOfRange) {
  // Zero must end the run with an error naming the setting, not start a bridge.
  vq::testing::VqEnvironment env("[bridge]\nmax_sessions = 0\n");
  auto run = env.Vq("bridge");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.output.find("bridge.max_sessions"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace vq::bridge
