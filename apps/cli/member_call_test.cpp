/*
 * Checks how raw answers become outcomes, words, JSON and exit codes. A table of hand-made answers
 * runs through JudgeAnswer, so no control or session is needed; further tests cover the printed
 * sentence, the JSON form and the wiping of a request.
 */
#include "apps/cli/member_call.h"

#include <gtest/gtest.h>

#include "apps/cli/report.h"

namespace vq::cli {
namespace {

using nlohmann::json;

// Builds an answer in the shape a completed call gives. Refused requests and property writes have
// other keys, so their rows spell the JSON out.
json Answer(const char* member, int hresult, json value, int last) {
  return {{"member", member}, {"hresult", hresult}, {"value", value}, {"lastResultCode", last}};
}

TEST(JudgeAnswer, EachMemberIsJudgedByTheWayItReports) {
  // The member column is what the caller typed and may differ in case from the name inside the
  // answer, as in the -12 row. An empty code means that the outcome must carry none, which is not
  // the same as code 0.
  struct Case {
    const char* label;
    const char* member;
    json answer;
    bool ok, declined;
    std::optional<int> code;
    const char* en;
    int exit;
  } cases[] = {
      {"iSuccess 0", "VQImportPFXToReg", Answer("VQImportPFXToReg", 0, 0, 0), true, false, 0,
       "the PFX is stored under its CID", kExitOk},
      {"iSuccess declined", "VQImportPFXToReg", Answer("VQImportPFXToReg", 1, 1, 0), false, true, 1,
       "the user declined to overwrite the stored certificate", kExitDeclined},
      {"iSuccess -12", "vqimportpfxtoreg", Answer("VQImportPFXToReg", 1, -12, 0), false, false, -12,
       "wrong PFX password", kExitFailed},
      {"format -21", "VQFormatKey", Answer("VQFormatKey", 0, -21, 0), false, false, -21,
       "no token was found", kExitFailed},
      {"signing ok, stale code", "VQ_PfxOfIESignData", Answer("VQ_PfxOfIESignData", 0, "AQ==", -2),
       true, false, 0, "the Base64 signature envelope (the result code keeps its earlier value)",
       kExitOk},
      {"signing -14", "VQCIDSignData", Answer("VQCIDSignData", 0, nullptr, -14), false, false, -14,
       "signing with the stored PFX failed (no such CID or wrong password)", kExitFailed},
      {"signing -1 of CID", "VQCIDSignData", Answer("VQCIDSignData", 0, nullptr, -1), false, false,
       -1, "the signature output lacks its separator", kExitFailed},
      {"null output", "VQGetSealByCID", Answer("VQGetSealByCID", 1, nullptr, 0), false, false,
       std::nullopt, "the CID is empty or holds no seal", kExitFailed},
      {"empty text is a result", "VQGetAllCID", Answer("VQGetAllCID", 0, "", 0), true, false, 0,
       "all CIDs joined by \"&\" (empty when none)", kExitOk},
      {"property write refused", "VQ_ContainerName",
       json{{"member", "VQ_ContainerName"}, {"hresult", 1}, {"lastResultCode", -1}}, false, false,
       -1, "the container name is empty; the previous name is kept", kExitFailed},
      {"refused request", "VQGetVersion", json{{"error", "VQGetVersion takes 0 arguments"}}, false,
       false, std::nullopt, "not called: VQGetVersion takes 0 arguments", kExitFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CallOutcome o = JudgeAnswer(c.member, c.answer);
    EXPECT_EQ(o.ok, c.ok);
    EXPECT_EQ(o.declined, c.declined);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.en, c.en);
    // The Chinese text is only required to be there; its wording is not compared in this table.
    EXPECT_FALSE(o.zh.empty());
    // Ties the outcome to the process exit code, where a declined overwrite has a value apart from
    // failure.
    EXPECT_EQ(ExitCodeOf(o), c.exit);
  }
}

TEST(DescribeOutcome, SaysStateMeaningMemberAndCode) {
  CallOutcome o = JudgeAnswer("VQImportPFXToReg", Answer("VQImportPFXToReg", 1, -12, 0));
  EXPECT_EQ(DescribeOutcome(o, false), "failed: wrong PFX password (VQImportPFXToReg, code -12)");
  // The flag selects the Chinese sentence, built from the same outcome.
  EXPECT_EQ(DescribeOutcome(o, true), "失败：PFX 密码错误（VQImportPFXToReg 代码 -12）");
  json j = OutcomeJson(o);
  EXPECT_EQ(j["code"], -12);
  EXPECT_EQ(j["message"], "wrong PFX password");
  // The raw answer is kept beside the judged fields, so a script can still read the value as it
  // came.
  EXPECT_EQ(j["answer"]["value"], -12);
}

TEST(WipeStrings, LeavesNoSecretInTheRequest) {
  json request{{"member", "VQCIDSignData"}, {"args", Args("text", "cid", "s3cret")}};
  // If the arguments were no array, the index below would not reach the secret.
  ASSERT_TRUE(request["args"].is_array());
  WipeStrings(request);
  // The six characters become six zero bytes: the content is overwritten but the length is kept.
  EXPECT_EQ(request["args"][2].get<std::string>(), std::string(6, '\0'));
  // A call without arguments must still send an empty array, not null.
  EXPECT_EQ(Args().size(), 0u);
  EXPECT_TRUE(Args("a", "b").is_array());  // not the object {"a": "b"}
}

}  // namespace
}  // namespace vq::cli
