// FakeEngine: a SessionEngine for the bridge's unit tests. It answers like the real engine and
// records, for every call, the member, its arguments and the thread it ran on, so tests can tell
// what reached the control object (and what never did).
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "apps/bridge/session.h"

namespace vq::bridge::testing {

// Answers requests by member name from canned replies while several engines may run on different
// threads. All engines of one factory write to the same EngineLog, held by shared_ptr so that it
// lasts as long as any of them, with its mutex guarding the lists. Handle records a request before
// it answers, so a call that blocks or names an unknown member is logged too.
struct EngineLog {
  struct Call {
    nlohmann::json request;
    std::thread::id thread;
    int engine = 0;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  std::vector<std::thread::id> createdOn, destroyedOn;
  std::atomic<int> alive{0};
  std::atomic<bool> failOpen{false};
  // VQFormatKey blocks until Release(): a call that is still running.
  std::condition_variable released;
  bool release = false;
  // Counts the VQFormatKey calls that have arrived; Handle never lowers it, so it does not tell
  // how many still wait.
  std::atomic<int> blocked{0};
  void Release() {
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    released.notify_all();
  }

  std::vector<Call> Calls() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class FakeEngine : public client::SessionEngine {
 public:
  FakeEngine(std::shared_ptr<EngineLog> log, int number) : log_(std::move(log)), number_(number) {
    std::lock_guard lock(log_->mutex);
    log_->createdOn.push_back(std::this_thread::get_id());
    ++log_->alive;
  }
  ~FakeEngine() override {
    std::lock_guard lock(log_->mutex);
    log_->destroyedOn.push_back(std::this_thread::get_id());
    --log_->alive;
  }
  nlohmann::json Handle(const nlohmann::json& request) override {
    {
      // This lock has to end with its scope: the VQFormatKey branch locks the same non-recursive
      // mutex again and would deadlock.
      std::lock_guard lock(log_->mutex);
      log_->calls.push_back({request, std::this_thread::get_id(), number_});
    }
    const std::string member = request.value("member", "");
    if (member == "VQGetVersion") {
      return {{"member", member}, {"hresult", 0}, {"value", "3.2"}, {"lastResultCode", code_}};
    }
    if (member == "VQPFXSignData") {
      // Kept per engine: after this call LastResultCode gives -2 here, while other engines still
      // give their own code.
      code_ = -2;
      return {{"member", member}, {"hresult", 0}, {"value", nullptr}, {"lastResultCode", code_}};
    }
    if (member == "VQFormatKey") {
      ++log_->blocked;
      std::unique_lock lock(log_->mutex);
      // Waiting gives up the mutex, so other calls can still be logged; once release is set, later
      // calls pass straight through.
      log_->released.wait(lock, [this] { return log_->release; });
      return {{"member", member}, {"hresult", 0}, {"value", 0}, {"lastResultCode", code_}};
    }
    if (member == "LastResultCode") {
      return {{"member", member}, {"hresult", 0}, {"value", code_}, {"lastResultCode", code_}};
    }
    return {{"error", "unknown member " + member}};
  }

 private:
  std::shared_ptr<EngineLog> log_;
  int number_;
  int code_ = 0;
};

inline EngineFactory FakeEngineFactory(const std::shared_ptr<EngineLog>& log) {
  // Copies of the factory share this counter, so engines are numbered from 1; a refused open uses
  // up no number.
  auto counter = std::make_shared<std::atomic<int>>(0);
  return [log, counter](const std::string&,
                        std::string* error) -> std::unique_ptr<client::SessionEngine> {
    if (log->failOpen) {
      *error = "the module cannot be loaded";
      return nullptr;
    }
    return std::make_unique<FakeEngine>(log, ++*counter);
  };
}

}  // namespace vq::bridge::testing
