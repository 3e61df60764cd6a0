// VQ_PfxOfIESignData through vq as a page's script would call it: the certificate is in the
// user's NSS database (where the browser keeps it) and is bound to this machine.
#include <gtest/gtest.h>

#include "tests/testing/nss_database.h"
#include "tests/testing/vq_process.h"

namespace vq::testing {
namespace {

using nlohmann::json;

constexpr const char* kSettings = R"(
[drives]
backend = "emulated"
computer_name = "IE-HOST"
[[drives.emulated]]
present = false
)";

class PfxOfIESignData : public ::testing::Test {
 protected:
  // The default personal store: the browsers' database in the (test's) home.
  void SetUp() override { db_.Import(MakePfx(env_.dir(), "bound", options_)); }
  VqEnvironment env_{kSettings};
  NssDatabase db_{env_.dir() / "home" / ".pki" / "nssdb"};
  PfxOptions options_{.subject = "/CN=Zhang San/SN=IE-HOST",
                      .issuerSubject = "/C=CN/O=北京贝摩科技有限公司/CN=CA"};
};

TEST_F(PfxOfIESignData, EnvelopeHoldsAMessageThatOpensslVerifies) {
  auto r = env_.Vq("call VQ_PfxOfIESignData 123");
  ASSERT_EQ(r.exitCode, 0) << r.output;
  const json answer = json::parse(r.output);
  ASSERT_TRUE(answer["value"].is_string()) << r.output;
  const Bytes envelope = Base64DecodeWithOpenssl(env_.dir(), answer["value"]);
  const std::string head = "\x02Rand:123Sign:";
  ASSERT_GT(envelope.size(), head.size());
  EXPECT_EQ(std::string(envelope.begin(), envelope.begin() + head.size()), head);
  const Bytes message(envelope.begin() + head.size(), envelope.end());
  auto report = InspectSignedMessage(env_.dir(), message);
  EXPECT_TRUE(report.verified) << report.diagnostics;
  EXPECT_EQ(report.content, "Rand:123");
  EXPECT_EQ(report.certificateCount, 1);
}

TEST_F(PfxOfIESignData, FailureCodesAndTheCodeKeptAfterSuccess) {
  auto answers = env_.Session({
      {{"member", "VQ_PfxOfIESignData"}, {"args", {""}}},
      {{"member", "VQ_PfxOfIESignData"}, {"args", {"456"}}},
      {{"member", "LastResultCode"}},
  });
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["lastResultCode"], -1);
  EXPECT_TRUE(answers[1]["value"].is_string()) << answers[1].dump();
  EXPECT_EQ(answers[2]["value"], -1);  // success does not write the code

  env_.WriteSettings(std::string(kSettings) + "[[drives.emulated]]\nserial = \"DISK-1\"\n");
  answers = env_.Session({{{"member", "VQ_PfxOfIESignData"}, {"args", {"456"}}}});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0]["lastResultCode"], -2);  // the disk serial is the identity now
  EXPECT_EQ(answers[0]["value"], nullptr);
}

}  // namespace
}  // namespace vq::testing
