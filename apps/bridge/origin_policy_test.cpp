/*
 * Runs the policy with askers written in the tests instead of the real dialog, against decision
 * files in temporary directories. Where a test uses IsApproved, the call blocks until the outcome
 * is known, so the questions can be counted straight afterwards. The timeout test uses Decide and
 * polls counters instead. Several tests also work on the decisions file directly, to look at what
 * the policy stored or to change it behind the policy's back.
 */
#include "apps/bridge/origin_policy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/common/private_file.h"
#include "tests/testing/fixtures.h"

namespace vq::bridge {
namespace {

namespace fs = std::filesystem;

// Hands out `answers` from front to back, then NoAnswer, and records each question first. The
// asker keeps a pointer to this object, so declare it before the policy and do not move it. It has
// no lock and suits tests that have one question open at a time.
struct ScriptedUser {
  std::vector<dialog::Answer> answers;
  std::vector<std::string> questions;
  OriginPolicy::Asker Asker() {
    return [this](const std::string& question) {
      questions.push_back(question);
      if (answers.empty()) return dialog::Answer::NoAnswer;
      dialog::Answer a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
  }
};

TEST(OriginPolicy, OwnPagesAndConfiguredOriginsNeedNoQuestion) {
  vq::testing::TempDir dir;
  ScriptedUser user;
  // The first entry matches below only because the constructor normalizes it; the second is
  // dropped, and the null logger makes that silent.
  OriginPolicy policy(27460, {"https://Sign.Example/", "not an origin"},
                      OriginDecisions(dir / "origins.json"), user.Asker(), nullptr);
  EXPECT_TRUE(policy.IsApproved("http://127.0.0.1:27460"));
  EXPECT_TRUE(policy.IsApproved("http://localhost:27460"));
  EXPECT_TRUE(policy.IsApproved("https://sign.example"));
  EXPECT_TRUE(user.questions.empty());
  // Looking up an absent file does not create it; only a stored answer would.
  EXPECT_FALSE(fs::exists(dir / "origins.json"));
}

TEST(OriginPolicy, TheUsersAnswerIsAskedOnceAndRemembered) {
  vq::testing::TempDir dir;
  ScriptedUser user{{dialog::Answer::Yes, dialog::Answer::No}, {}};
  // The policy gets a copy that shares nothing but the path. Since every lookup reads the file, a
  // Revoke through this object takes effect in both policies below.
  OriginDecisions decisions(dir / "origins.json");
  OriginPolicy policy(27460, {}, decisions, user.Asker(), nullptr);

  EXPECT_TRUE(policy.IsApproved("https://bank.example"));
  EXPECT_FALSE(policy.IsApproved("https://ads.example"));
  // Both answers are used up by now, so the next two results can only come from the file; a new
  // question would get NoAnswer and raise the count.
  EXPECT_TRUE(policy.IsApproved("https://bank.example"));
  EXPECT_FALSE(policy.IsApproved("https://ads.example"));
  ASSERT_EQ(user.questions.size(), 2u);
  EXPECT_EQ(user.questions[0], "Allow https://bank.example to use the signing component?");

  // A new bridge (a restart) knows both answers without asking.
  ScriptedUser nobody;
  OriginPolicy restarted(27460, {}, decisions, nobody.Asker(), nullptr);
  EXPECT_TRUE(restarted.IsApproved("https://bank.example"));
  EXPECT_FALSE(restarted.IsApproved("https://ads.example"));
  EXPECT_TRUE(nobody.questions.empty());
  EXPECT_TRUE(IsPrivateFile(decisions.file()));

  // Revoked, the origin is asked about again.
  std::string error;
  EXPECT_TRUE(decisions.Revoke("https://ads.example", &error)) << error;
  // The second Revoke finds nothing: false, but with no error text.
  EXPECT_FALSE(decisions.Revoke("https://ads.example", &error));
  EXPECT_TRUE(error.empty());
  // The asker reads `answers` when called, so `restarted` sees a Yes that is added only now.
  nobody.answers = {dialog::Answer::Yes};
  EXPECT_TRUE(restarted.IsApproved("https://ads.example"));
  EXPECT_EQ(nobody.questions.size(), 1u);
}

TEST(OriginPolicy, NoAnswerRefusesWithoutRememberingAndCoolsDown) {
  vq::testing::TempDir dir;
  ScriptedUser user;  // no way to ask: every question goes unanswered
  OriginDecisions decisions(dir / "origins.json");
  // The asker returns at once, so the 60 seconds never matter. The 300 ms cool-down is what the
  // 400 ms sleep below outlasts.
  OriginPolicy policy(27460, {}, decisions, user.Asker(), nullptr,
                      QuestionTiming{std::chrono::seconds(60), std::chrono::milliseconds(300)});
  EXPECT_FALSE(policy.IsApproved("https://shop.example"));
  std::string error;
  auto remembered = decisions.Load(&error);
  ASSERT_TRUE(remembered) << error;
  EXPECT_TRUE(remembered->empty());
  // Within the cool-down the origin is refused without a question.
  user.answers = {dialog::Answer::Yes};
  // The scripted Yes stays unused here, as the count of 1 shows, and answers the question after
  // the sleep.
  EXPECT_FALSE(policy.IsApproved("https://shop.example"));
  EXPECT_EQ(user.questions.size(), 1u);
  // A cool-down belongs to one origin, so another is still undecided.
  EXPECT_EQ(policy.Check("https://other.example"), OriginPolicy::Verdict::Undecided);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_TRUE(policy.IsApproved("https://shop.example"));
  EXPECT_EQ(user.questions.size(), 2u);
}

TEST(OriginPolicy, AQuestionNobodyAnswersTimesOutForEveryWaiter) {
  vq::testing::TempDir dir;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  std::atomic<int> asked{0};
  // The dialog's thread is detached and may still be leaving wait() when the test ends. It
  // therefore holds its own copy of `released` and touches the local `asked` only before waiting.
  OriginPolicy policy(
      27460, {}, OriginDecisions(dir / "origins.json"),
      [&asked, released](const std::string&) {
        ++asked;
        released.wait();  // a dialog that never returns by itself
        return dialog::Answer::Yes;
      },
      nullptr, QuestionTiming{std::chrono::milliseconds(300), std::chrono::seconds(30)});
  std::atomic<int> answered{0}, approved{0};
  for (int i = 0; i < 20; ++i) {
    policy.Decide("https://slow.example", [&](bool yes) {
      // `approved` is updated before `answered`, so once the loop below sees 20 answers, the
      // approvals are final too.
      approved += yes ? 1 : 0;
      ++answered;
    });
  }
  // Waits up to 100 x 20 ms = 2 s for a timeout of 300 ms.
  for (int i = 0; i < 100 && answered < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(answered, 20);
  EXPECT_EQ(approved, 0);
  EXPECT_EQ(asked, 1);
  // Lets the blocked dialog thread finish; its late Yes reaches nobody.
  release->set_value();
}

TEST(OriginPolicy, AnUntrustworthyDecisionsFileRefusesAndIsLeftAlone) {
  struct Case {
    const char* name;
    const char* content;
    fs::perms perms;
  } cases[] = {
      {"malformed", "{not json", fs::perms::owner_read | fs::perms::owner_write},
      {"wrong shape", R"({"origins": ["https://a.example"]})",
       fs::perms::owner_read | fs::perms::owner_write},
      {"unknown answer", R"({"origins": {"https://a.example": "maybe"}})",
       fs::perms::owner_read | fs::perms::owner_write},
      // Others could have written an approval into it.
      {"writable by others", R"({"origins": {"https://a.example": "allowed"}})",
       fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vq::testing::TempDir dir;
    fs::path file = dir / "origins.json";
    { std::ofstream(file) << c.content; }
    // Set explicitly, since the mode of a new file depends on the umask. The last case holds valid
    // JSON and fails by its permissions alone.
    fs::permissions(file, c.perms);
    // This Yes must stay unused until RevokeAll has replaced the file; the final IsApproved
    // consumes it.
    ScriptedUser user{{dialog::Answer::Yes}, {}};
    std::vector<std::string> logged;
    OriginPolicy policy(27460, {}, OriginDecisions(file), user.Asker(),
                        [&](const std::string& line) { logged.push_back(line); });
    EXPECT_FALSE(policy.IsApproved("https://a.example"));
    EXPECT_TRUE(user.questions.empty());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(file.string()), std::string::npos) << logged[0];
    std::ifstream in(file);
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, c.content);
    // The way out: forget everything.
    std::string error;
    EXPECT_TRUE(OriginDecisions(file).RevokeAll(&error)) << error;
    EXPECT_TRUE(policy.IsApproved("https://a.example"));
  }
}

// The result does not depend on timing: a thread joins the open question, finds the stored answer,
// or starts a question thread that finds it when it looks again.
TEST(OriginPolicy, ConcurrentRequestsOfOneOriginShareOneQuestion) {
  vq::testing::TempDir dir;
  std::atomic<int> asked{0};
  OriginPolicy policy(
      27460, {}, OriginDecisions(dir / "origins.json"),
      [&](const std::string&) {
        ++asked;
        return dialog::Answer::Yes;
      },
      nullptr);
  std::vector<std::thread> threads;
  threads.reserve(8);
  std::atomic<int> approved{0};
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      if (policy.IsApproved("https://bank.example")) ++approved;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(approved, 8);
  EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace vq::bridge
