/*
 * Keeps sessions in a map under one mutex and hands them out as shared pointers, so a session
 * taken out of the map lives on until its last holder lets go. Opening, closing and sweeping
 * change the map under the lock but start, end and destroy sessions outside it, because those
 * steps can wait for a worker thread. The sweeper's stop flag has a mutex of its own.
 */
#include "apps/bridge/session_registry.h"

#include <vector>

#include "platform/common/random.h"

namespace vq::bridge {
namespace {

// Sixteen bytes become 32 hex digits, high half first: 0xa7 gives "a7". An empty string means the
// random source failed, which Open reports as EngineFailed.
std::string NewSessionId() {
  std::uint8_t bytes[16] = {};
  if (!RandomBytes(bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string id;
  for (std::uint8_t b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

}  // namespace

SessionRegistry::SessionRegistry(EngineFactory factory, std::size_t maxSessions,
                                 Clock::duration idleTimeout)
    : factory_(std::move(factory)), maxSessions_(maxSessions), idleTimeout_(idleTimeout) {}

SessionRegistry::~SessionRegistry() {
  {
    std::lock_guard lock(sweepMutex_);
    stopping_ = true;
  }
  sweepWake_.notify_all();
  if (sweeper_.joinable()) sweeper_.join();
  std::map<std::string, std::shared_ptr<Session>> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(sessions_);
  }
  // All sessions are told to end before any is destroyed, so their workers wind down side by side
  // instead of one after another.
  for (auto& [id, session] : left) session->End();
  // Each session's destructor joins its worker once the last caller lets go of it.
}

SessionRegistry::OpenResult SessionRegistry::Open(const std::string& owner) {
  OpenResult result;
  {
    std::lock_guard lock(mutex_);
    if (sessions_.size() + opening_ >= maxSessions_) {
      result.status = OpenStatus::TooMany;
      return result;
    }
    // Holds a place while the lock is released: with a maximum of 2, one session open and one
    // being opened, a third Open gets TooMany.
    ++opening_;
  }
  // Opening loads the module and creates the object; other requests go on meanwhile.
  std::string error;
  std::unique_ptr<Session> session = Session::Start(factory_, owner, &error);
  std::string id = session ? NewSessionId() : std::string();
  // Declared after session, so on the failure return the lock is released before the session's
  // destructor joins its worker.
  std::lock_guard lock(mutex_);
  --opening_;
  if (!session || id.empty()) {
    result.status = OpenStatus::EngineFailed;
    result.error = session ? "cannot read the system's random source" : error;
    return result;
  }
  sessions_.emplace(id, std::shared_ptr<Session>(std::move(session)));
  result.status = OpenStatus::Opened;
  result.id = id;
  return result;
}

std::shared_ptr<Session> SessionRegistry::Find(const std::string& id, const std::string& owner) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end() || it->second->owner() != owner) return nullptr;
  return it->second;
}

bool SessionRegistry::Close(const std::string& id, const std::string& owner) {
  std::shared_ptr<Session> session;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end() || it->second->owner() != owner) return false;
    session = std::move(it->second);
    sessions_.erase(it);
  }
  session->End();
  return true;
}

std::size_t SessionRegistry::EndIdle(Clock::time_point now) {
  std::vector<std::shared_ptr<Session>> ended;
  {
    std::lock_guard lock(mutex_);
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (it->second->IdleLongerThan(now, idleTimeout_)) {
        ended.push_back(std::move(it->second));
        it = sessions_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (auto& session : ended) session->End();
  return ended.size();
}

std::size_t SessionRegistry::Count() const {
  std::lock_guard lock(mutex_);
  return sessions_.size();
}

void SessionRegistry::StartSweeper() {
  if (sweeper_.joinable()) return;
  // A quarter of the timeout, kept between 100 ms and 5 s: a timeout of 60 s gives 5 s, 8 s gives
  // 2 s, and 200 ms gives 100 ms.
  Clock::duration period = std::min<Clock::duration>(idleTimeout_ / 4, std::chrono::seconds(5));
  if (period < std::chrono::milliseconds(100)) period = std::chrono::milliseconds(100);
  sweeper_ = std::thread([this, period] {
    std::unique_lock lock(sweepMutex_);
    while (!sweepWake_.wait_for(lock, period, [this] { return stopping_; })) {
      lock.unlock();
      EndIdle(Clock::now());
      lock.lock();
    }
  });
}

}  // namespace vq::bridge
