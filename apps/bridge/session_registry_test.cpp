/*
 * Tests the registry and its sessions against a fake engine whose shared log records the threads,
 * calls and live objects. Time is not waited for: the idle tests pass EndIdle a moment in the
 * future. Tests that need a call in progress start one that blocks in the fake, wait until the log
 * shows it blocked, act on the session, and then release it.
 */
#include "apps/bridge/session_registry.h"

#include <gtest/gtest.h>

#include <set>

#include "apps/bridge/testing/fake_engine.h"

namespace vq::bridge {
namespace {

using testing::EngineLog;
using testing::FakeEngineFactory;

nlohmann::json Call(const char* member) {
  return {{"member", member}, {"args", nlohmann::json::array()}};
}

TEST(SessionRegistry, EachSessionLivesOnOneThreadOfItsOwn) {
  auto log = std::make_shared<EngineLog>();
  {
    SessionRegistry registry(FakeEngineFactory(log), 8, std::chrono::seconds(60));
    auto a = registry.Open("https://a.example");
    auto b = registry.Open("https://a.example");
    ASSERT_EQ(a.status, SessionRegistry::OpenStatus::Opened);
    ASSERT_EQ(b.status, SessionRegistry::OpenStatus::Opened);
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a.id.size(), 32u);
    // Calls come from many HTTP threads; each session's must all run on that session's thread.
    std::vector<std::thread> callers;
    callers.reserve(6);
    for (int i = 0; i < 6; ++i) {
      callers.emplace_back([&, i] {
        // Odd callers use session a and even ones b, so each session gets three calls from three
        // different threads.
        auto session = registry.Find(i % 2 ? a.id : b.id, "https://a.example");
        ASSERT_TRUE(session);
        EXPECT_TRUE(session->Call(Call("VQGetVersion")));
      });
    }
    for (auto& t : callers) t.join();
    // Only a is closed by hand; b is left to the registry's destructor, so both ways of ending a
    // session are covered by the checks below.
    EXPECT_TRUE(registry.Close(a.id, "https://a.example"));
  }
  EXPECT_EQ(log->alive, 0);
  std::set<std::thread::id> created(log->createdOn.begin(), log->createdOn.end());
  std::set<std::thread::id> destroyed(log->destroyedOn.begin(), log->destroyedOn.end());
  // Both sessions were open at the same time, so their threads cannot have shared an identifier
  // and two distinct ones must appear.
  EXPECT_EQ(created.size(), 2u);
  EXPECT_EQ(created, destroyed);
  EXPECT_EQ(created.count(std::this_thread::get_id()), 0u);
  for (const auto& call : log->Calls()) {
    // Engine numbers in the log start at 1, while createdOn is indexed from 0.
    EXPECT_EQ(call.thread, log->createdOn[call.engine - 1]);
  }
}

TEST(SessionRegistry, EachControlObjectKeepsItsOwnResultCode) {
  auto log = std::make_shared<EngineLog>();
  SessionRegistry registry(FakeEngineFactory(log), 8, std::chrono::seconds(60));
  auto a = registry.Find(registry.Open("o").id, "o");
  auto b = registry.Find(registry.Open("o").id, "o");
  // The failing call goes to a alone; b must still report 0 afterwards, which it would not if the
  // two shared a result code.
  a->Call(Call("VQPFXSignData"));
  EXPECT_EQ((*a->Call(Call("LastResultCode")))["value"], -2);
  EXPECT_EQ((*b->Call(Call("LastResultCode")))["value"], 0);
}

TEST(SessionRegistry, ASessionAnswersOnlyItsOwner) {
  auto log = std::make_shared<EngineLog>();
  SessionRegistry registry(FakeEngineFactory(log), 8, std::chrono::seconds(60));
  auto opened = registry.Open("https://a.example");
  EXPECT_FALSE(registry.Find(opened.id, "https://b.example"));
  EXPECT_FALSE(registry.Close(opened.id, "https://b.example"));
  EXPECT_TRUE(registry.Find(opened.id, "https://a.example"));
  // An unknown identifier gives the same empty result as another owner's session, so a caller
  // cannot tell the two cases apart.
  EXPECT_FALSE(registry.Find("0123", "https://a.example"));
}

TEST(SessionRegistry, LimitsAndFailuresAreReported) {
  auto log = std::make_shared<EngineLog>();
  SessionRegistry registry(FakeEngineFactory(log), 2, std::chrono::seconds(60));
  EXPECT_EQ(registry.Open("o").status, SessionRegistry::OpenStatus::Opened);
  auto second = registry.Open("o");
  EXPECT_EQ(second.status, SessionRegistry::OpenStatus::Opened);
  EXPECT_EQ(registry.Open("o").status, SessionRegistry::OpenStatus::TooMany);
  // Closing one of the two sessions frees a place; without it the next Open would stop at TooMany
  // and never reach the failing factory.
  registry.Close(second.id, "o");
  log->failOpen = true;
  auto failed = registry.Open("o");
  EXPECT_EQ(failed.status, SessionRegistry::OpenStatus::EngineFailed);
  EXPECT_EQ(failed.error, "the module cannot be loaded");
  // Only the first session is left: the second was closed, and the failed one never entered the
  // map.
  EXPECT_EQ(registry.Count(), 1u);
}

TEST(SessionRegistry, IdleSessionsEndAndBusyOnesStay) {
  auto log = std::make_shared<EngineLog>();
  SessionRegistry registry(FakeEngineFactory(log), 8, std::chrono::seconds(30));
  auto idle = registry.Open("o");
  auto busy = registry.Open("o");
  auto session = registry.Find(busy.id, "o");
  // This call stays blocked in the fake until Release, which keeps the session's busy count at 1
  // during the sweeps below.
  std::thread caller([&] { session->Call(Call("VQFormatKey")); });
  while (log->blocked == 0) std::this_thread::yield();

  Clock::time_point now = Clock::now();
  // Ten seconds is under the 30-second timeout, so not even the unused session ends.
  EXPECT_EQ(registry.EndIdle(now + std::chrono::seconds(10)), 0u);
  // An hour on, the untouched session has ended; the one inside a call has not.
  EXPECT_EQ(registry.EndIdle(now + std::chrono::hours(1)), 1u);
  EXPECT_FALSE(registry.Find(idle.id, "o"));
  EXPECT_TRUE(registry.Find(busy.id, "o"));
  log->Release();
  caller.join();
  // The call was counted as finished before its answer was delivered, so once the caller has
  // joined, the session is sure to be idle.
  EXPECT_EQ(registry.EndIdle(Clock::now() + std::chrono::hours(1)), 1u);
  // A caller still holding an ended session gets no answer from it.
  EXPECT_FALSE(session->Call(Call("VQGetVersion")));
}

TEST(SessionRegistry, EndingASessionLetsItsRunningCallFinish) {
  auto log = std::make_shared<EngineLog>();
  SessionRegistry registry(FakeEngineFactory(log), 8, std::chrono::seconds(30));
  auto opened = registry.Open("o");
  auto session = registry.Find(opened.id, "o");
  std::optional<nlohmann::json> answer;
  std::thread caller([&] { answer = session->Call(Call("VQFormatKey")); });
  while (log->blocked == 0) std::this_thread::yield();
  // The test's own pointer keeps the session alive, so Close returns at once. Were the registry
  // the last holder, Close would join the worker, which waits for the Release on the next line.
  EXPECT_TRUE(registry.Close(opened.id, "o"));
  log->Release();
  caller.join();
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["value"], 0);
}

TEST(Session, QueuedCallsOfAnEndedSessionNeverRun) {
  auto log = std::make_shared<EngineLog>();
  std::string error;
  auto session = Session::Start(FakeEngineFactory(log), "o", &error);
  ASSERT_TRUE(session) << error;
  session->End();
  // The session has already ended, so the call is answered with nothing on this thread and does
  // not reach the engine.
  EXPECT_FALSE(session->Call(Call("VQGetVersion")));
  // Destroying the session joins its worker, so the engine is released before the log is checked.
  session.reset();
  EXPECT_TRUE(log->Calls().empty());
  EXPECT_EQ(log->alive, 0);
}

}  // namespace
}  // namespace vq::bridge
