// SessionRegistry: the bridge's open sessions by identifier, and their idle timeout.
//
// Identifiers are 128 random bits, so one page cannot guess another's session; a session also
// answers only to the caller that opened it (the same origin, or the access-token holder), and
// to anyone else it does not exist. Sessions end when their owner closes them, when they were idle
// longer than the timeout (a background sweep), or when the registry is destroyed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "apps/bridge/session.h"

namespace vq::bridge {

class SessionRegistry {
 public:
  SessionRegistry(EngineFactory factory, std::size_t maxSessions, Clock::duration idleTimeout);
  ~SessionRegistry();
  SessionRegistry(const SessionRegistry&) = delete;
  SessionRegistry& operator=(const SessionRegistry&) = delete;

  enum class OpenStatus { Opened, TooMany, EngineFailed };
  struct OpenResult {
    OpenStatus status = OpenStatus::EngineFailed;
    std::string id;     // Opened
    std::string error;  // EngineFailed
  };
  OpenResult Open(const std::string& owner);

  // The session `id` if it exists and belongs to `owner`; else nothing.
  std::shared_ptr<Session> Find(const std::string& id, const std::string& owner);
  // Ends the session; false when there is no such session of `owner`.
  bool Close(const std::string& id, const std::string& owner);

  // Ends every session idle longer than the timeout at `now`; answers how many ended.
  std::size_t EndIdle(Clock::time_point now);
  std::size_t Count() const;

  // Runs EndIdle in the background until the registry is destroyed.
  void StartSweeper();

 private:
  EngineFactory factory_;
  std::size_t maxSessions_;
  Clock::duration idleTimeout_;
  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Session>> sessions_;
  std::size_t opening_ = 0;  // sessions being opened, counted against the maximum

  std::mutex sweepMutex_;
  std::condition_variable sweepWake_;
  bool stopping_ = false;
  std::thread sweeper_;
};

}  // namespace vq::bridge
