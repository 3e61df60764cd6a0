// The token format end to end: `vq call VQFormatKey` and `vq format`, with emulated disks and a
// token whose log shows every command that reached it.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using Lines = std::vector<std::string>;

// The 0xFE commands of a format, with their data-out phases, as the token logs them; the digests
// are MD5 of the default PIN texts "735290" and "402613".
const Lines kPins = {"fe0082140100", "out d932904d5639c858dcec5a3b5d97876c", "fe00810a0000",
                     "fe0082140000", "out d932904d5639c858dcec5a3b5d97876c", "fe00810a0000",
                     "fe0082180100", "out 8347f4e62c2f7aba79b1bc10cf0df8df", "fe00810a0000",
                     "fe0082180000", "out 8347f4e62c2f7aba79b1bc10cf0df8df", "fe00810a0000"};
Lines DirectFormat() {
  Lines l = {"fe00812c0000", "fe0081720000", "fe0081480100", "fe00811400010000040404000000"};
  l.insert(l.end(), kPins.begin(), kPins.end());
  l.push_back("fe00812e0000fe");
  return l;
}
Lines StagedFormat() {
  Lines l = {"fe00812c0000",         "fe0081720000", "fe0081480100", "fe0082060200",
             "out 0000040404000000", "fe00810a0000", "fe0083580001"};
  l.insert(l.end(), kPins.begin(), kPins.end());
  l.insert(l.end(), {"fe0082060200", "out fe00", "fe00810a0000", "fe0083680000"});
  return l;
}

// The log without the INQUIRY commands (discovery's, and the identity check at the open).
Lines TokenCommands(const std::filesystem::path& log) {
  Lines lines;
  std::ifstream f(log);
  for (std::string line; std::getline(f, line);)
    if (line != "120000002400") lines.push_back(line);
  return lines;
}

std::string Settings(const VqEnvironment& env, const std::string& tokenKeys) {
  std::string toml = "[device]\nbackend = \"emulated\"\n[[device.emulated]]\nkind = \"disk\"\n";
  toml += "log = \"" + (env.dir() / "disk.log").string() + "\"\n";
  if (!tokenKeys.empty()) {
    toml += "[[device.emulated]]\nkind = \"token\"\n" + tokenKeys + "\n";
    toml += "log = \"" + (env.dir() / "token.log").string() + "\"\n";
  }
  return toml;
}

nlohmann::json CallFormatKey(const VqEnvironment& env) {
  auto r = env.Vq("call VQFormatKey");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return nlohmann::json::parse(r.output, nullptr, false);
}

TEST(VqFormatKey, SendsTheThirteenOrSeventeenCommandsOfItsForm) {
  for (const auto& [info, expected] : {std::pair{"[0x43, 0, 0, 0]", DirectFormat()},
                                       std::pair{"[0x04, 0, 0, 0]", StagedFormat()}}) {
    SCOPED_TRACE(info);
    VqEnvironment env;
    env.WriteSettings(Settings(env, std::string("info = ") + info));
    const auto answer = CallFormatKey(env);
    EXPECT_EQ(answer["value"], 0);
    EXPECT_EQ(answer["hresult"], 0);
    EXPECT_EQ(TokenCommands(env.dir() / "token.log"), expected);
    EXPECT_TRUE(TokenCommands(env.dir() / "disk.log").empty());
  }
}

TEST(VqFormatKey, LeavesTheResultCodeOfTheCallBefore) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, "info = [0x43, 0, 0, 0]"));
  auto answers = env.Session({{{"member", "VQ_ContainerName"}, {"args", {""}}},
                              {{"member", "VQFormatKey"}, {"args", nlohmann::json::array()}}});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0]["lastResultCode"], -1);
  EXPECT_EQ(answers[1]["value"], 0);
  EXPECT_EQ(answers[1]["lastResultCode"], -1);
}

TEST(VqFormatKey, WithoutATokenGivesMinus21) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, ""));
  const auto answer = CallFormatKey(env);
  EXPECT_EQ(answer["value"], -21);
  EXPECT_EQ(answer["hresult"], 0);
  std::ifstream log(env.dir() / "disk.log");
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "120000002400\n") << "one INQUIRY, nothing else";
}

TEST(VqFormat, NamesTheTokenShowsEachCommandAndTheOutcome) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, "info = [0x43, 0, 0, 0]"));
  auto r = env.Vq("format --yes");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("Token found: disk 1 (emulated:1), \"USB BELM\" \"USB Token   VELN\""),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("direct form, 13 commands"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[ 1/13] read token info: read"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[13/13] send the closing command: accepted"), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("Done: the token took all 13 commands"), std::string::npos) << r.output;
  EXPECT_EQ(TokenCommands(env.dir() / "token.log"), DirectFormat());

  // The same report in Chinese, when the locale asks for it.
  r = vq::testing::Run("env LANGUAGE= LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8 " + env.Prefix() +
                       ShellQuote(VqBinary().string()) + " format --yes </dev/null");
  EXPECT_EQ(r.exitCode, 0) << r.output;
  for (const char* line :
       {"找到令牌：磁盘 1（emulated:1），\"USB BELM\"",
        "正在格式化：直接形式的令牌，共 13 条命令。", "[ 1/13] 读取令牌信息：已读取",
        "[13/13] 发送结束命令：已接受", "完成：令牌接受了全部 13 条命令，已格式化。"}) {
    SCOPED_TRACE(line);
    EXPECT_NE(r.output.find(line), std::string::npos) << r.output;
  }
}

TEST(VqFormat, SaysWhenTheTokenRefusedItsCommands) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, "fail_commands = true\nerror_status = 0x6A82"));
  auto r = env.Vq("format --yes");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_NE(r.output.find("refused: status word 6A 82"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("did not succeed"), std::string::npos) << r.output;
}

// A token that stops answering after three commands (its target then fails each later command
// with CHECK CONDITION): vq format must not call it formatted. It names the first command that
// failed and why, shows each failure with its sense, and exits 1; VQFormatKey itself still
// answers 0, as the token was opened.
TEST(VqFormat, NamesTheFirstCommandTheDeviceFailedAndItsSense) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, "info = [0x43, 0, 0, 0]\ncheck_condition_after = 3"));
  auto r = env.Vq("format --yes");
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_EQ(r.output.find("Done:"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("[ 3/13] read token serial: read"), std::string::npos) << r.output;
  const std::string why =
      "the device failed it with CHECK CONDITION, sense NOT READY, logical unit communication "
      "failure (key 02, ASC/ASCQ 08/00) (-253)";
  EXPECT_NE(r.output.find("[ 4/13] set the parameter block: " + why), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("[ 9/13] send the closing command: " + why), std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("6 of the 9 commands sent did not succeed and 4 of the 13 were not sent"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("The first that failed was command 4 (set the parameter block): " + why),
            std::string::npos)
      << r.output;
  EXPECT_EQ(CallFormatKey(env)["value"], 0);
}

TEST(VqFormat, WithoutATokenOrAnAnswerNothingIsSent) {
  VqEnvironment env;
  env.WriteSettings(Settings(env, ""));
  auto none = env.Vq("format --yes");
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_NE(none.output.find("No token found among the 1 present disk(s)"), std::string::npos)
      << none.output;

  env.WriteSettings(Settings(env, "info = [0x43, 0, 0, 0]"));
  // setsid: no controlling terminal to ask on, which is how the command was run: code 2.
  auto unasked = vq::testing::Run(env.Prefix() + "setsid -w " + ShellQuote(VqBinary().string()) +
                                  " format </dev/null");
  EXPECT_EQ(unasked.exitCode, 2);
  EXPECT_NE(unasked.output.find("--yes"), std::string::npos) << unasked.output;
  EXPECT_TRUE(TokenCommands(env.dir() / "token.log").empty());
}

}  // namespace
}  // namespace vq::testing
