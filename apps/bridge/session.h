// Session: one control object for one page, living on a thread of its own.
//
// The control class is apartment-threaded: each object must be created, called and released on
// one thread. A Session therefore owns a worker thread that opens the engine (one control object,
// with its own result code), runs the calls handed to it one after another in arrival order, and
// releases the object when the session ends. HTTP threads only queue calls and wait for answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "apps/client/session_engine.h"

namespace vq::bridge {

using Clock = std::chrono::steady_clock;
// Makes the control object of a session of `owner` (an origin, or the access-token holder).
using EngineFactory = std::function<std::unique_ptr<client::SessionEngine>(const std::string& owner,
                                                                           std::string* error)>;

class Session {
 public:
  // Starts the worker and opens the engine on it. Nothing, with *error set, when the engine
  // cannot be opened.
  static std::unique_ptr<Session> Start(const EngineFactory& factory, std::string owner,
                                        std::string* error);
  // Ends the worker after the call it is running (queued calls are answered "session ended") and
  // releases the control object on the worker thread.
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs one request on the worker thread and waits for the engine's answer. Nothing when the
  // session ended before the call could run.
  std::optional<nlohmann::json> Call(nlohmann::json request);
  // Queues one request; `done` gets the answer (nothing when the session ended first) on the
  // worker thread, or at once when the session has already ended. The request's strings are
  // wiped once it has run.
  using Done = std::function<void(std::optional<nlohmann::json>)>;
  void CallAsync(nlohmann::json request, Done done);

  // Ends the session: later and queued calls get nothing; the running call completes.
  void End();

  const std::string& owner() const { return owner_; }
  // True when no call is running or queued and the last one finished before `now - idle`.
  bool IdleLongerThan(Clock::time_point now, Clock::duration idle) const;

 private:
  struct Task {  // NOLINT(bugprone-exception-escape): its implicit members only move and destroy nlohmann::json, noexcept there
    nlohmann::json request;
    Done done;
  };

  explicit Session(std::string owner) : owner_(std::move(owner)) {}
  void Run(const EngineFactory& factory, std::promise<std::string> opened);
  static void Finish(Task& task, std::optional<nlohmann::json> answer);

  std::string owner_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Task> queue_;
  bool ending_ = false;
  int busy_ = 0;  // calls queued or running
  Clock::time_point lastActive_ = Clock::now();
  std::thread worker_;
};

}  // namespace vq::bridge
