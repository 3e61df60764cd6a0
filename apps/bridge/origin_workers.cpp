/*
 * Runs the control objects of each owner in a child process of that owner and exchanges JSON
 * messages with it, one per line. On the bridge's side the factory finds or starts the owner's
 * worker and opens a numbered session; the engine it returns forwards requests through Send, which
 * blocks until the reader thread matches an answer by id. On the worker's side RunBridgeWorker
 * keeps the sessions by number, and its answers may come back in another order than the requests.
 * When the child's output ends, waiting senders get nothing and the next open for that owner
 * starts a new process.
 */
#include "apps/bridge/origin_workers.h"

#include <atomic>
#include <future>
#include <istream>
#include <ostream>
#include <thread>

#include "apps/client/request_json.h"
#include "platform/common/child_process.h"
#include "platform/common/secret.h"

namespace vq::bridge {

using nlohmann::json;

// One worker process and the requests waiting for its answers.
class OriginWorker {
 public:
  static std::shared_ptr<OriginWorker> Start(const std::filesystem::path& program,
                                             std::string* error) {
    auto child = ChildProcess::Spawn(program, {"bridge", "worker"});
    if (!child) {
      *error = "cannot start the worker process (" + program.string() + " bridge worker)";
      return nullptr;
    }
    auto worker = std::shared_ptr<OriginWorker>(new OriginWorker(std::move(*child)));
    // The thread gets a plain pointer on purpose: a shared one would keep the worker alive from
    // within, and the destructor that ends the thread would never run.
    worker->reader_ = std::thread([w = worker.get()] { w->Read(); });
    return worker;
  }
  ~OriginWorker() {
    child_->CloseInput();  // the worker ends its sessions and exits
    // Closing the input has to come first. The child's exit ends its output, which ends Read();
    // joining before that would wait forever.
    if (reader_.joinable()) reader_.join();
  }

  bool gone() const { return gone_; }

  // Sends `message` with a new id and waits for its answer; nothing when the worker has gone.
  // The message (it may carry passwords) is wiped.
  std::optional<json> Send(json message) {
    auto answer = std::make_shared<std::promise<std::optional<json>>>();
    std::future<std::optional<json>> answered = answer->get_future();
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      if (gone_) {
        client::WipeJson(message);
        return std::nullopt;
      }
      id = nextId_++;
      // Registered before the line is written, because the answer can arrive before Write returns.
      // Read() sets gone_ and empties pending_ under this same lock, so a request is either turned
      // away above or failed there, never left waiting.
      pending_[id] = answer;
    }
    message["id"] = id;
    client::WipingText line = client::DumpWiping(message);
    line += '\n';
    client::WipeJson(message);
    bool written = false;
    {
      // Writing has a lock of its own: the reader must always be able to take answers, or a
      // worker waiting to write its answers would never read this line.
      std::lock_guard lock(writeMutex_);
      written = child_->Write(std::string_view(line.data(), line.size()));
    }
    if (!written) {
      std::lock_guard lock(mutex_);
      if (pending_.erase(id) == 1) return std::nullopt;
      // else the reader has failed it already, as the worker went away
    }
    return answered.get();
  }

 private:
  explicit OriginWorker(std::unique_ptr<ChildProcess> child) : child_(std::move(child)) {}

  void Read() {
    while (auto line = child_->ReadLine()) {
      client::JsonRead read = client::ReadRequestJson(*line);
      // Wipes the whole buffer, not just the part the line fills.
      WipeMemory(line->data(), line->capacity());
      if (!read.ok() || !read.value.is_object() || !read.value.contains("id")) continue;
      std::shared_ptr<std::promise<std::optional<json>>> waiter;
      {
        std::lock_guard lock(mutex_);
        auto it = pending_.find(read.value["id"].get<std::uint64_t>());
        if (it == pending_.end()) continue;
        waiter = std::move(it->second);
        pending_.erase(it);
      }
      // The promise has left pending_ by now, so it is fulfilled once only; a second set_value
      // would throw.
      waiter->set_value(std::move(read.value));
    }
    std::map<std::uint64_t, std::shared_ptr<std::promise<std::optional<json>>>> left;
    {
      std::lock_guard lock(mutex_);
      gone_ = true;
      left.swap(pending_);
    }
    for (auto& [id, waiter] : left) waiter->set_value(std::nullopt);
  }

  std::unique_ptr<ChildProcess> child_;
  std::mutex mutex_;  // pending_, nextId_, gone_
  std::mutex writeMutex_;
  std::map<std::uint64_t, std::shared_ptr<std::promise<std::optional<json>>>> pending_;
  std::uint64_t nextId_ = 1;
  // Changed under mutex_, but atomic because gone() reads it without the lock.
  std::atomic<bool> gone_{false};
  std::thread reader_;
};

namespace {

json WorkerGone() {
  return json{{"error", "the worker process of this caller ended; open a new session"}};
}

// A control object living in the worker process of its owner.
class WorkerEngine final : public client::SessionEngine {
 public:
  WorkerEngine(std::shared_ptr<OriginWorker> worker, std::int64_t session)
      : worker_(std::move(worker)), session_(session) {}
  // Waits for the worker to confirm, or returns at once when it has gone. worker_ is released
  // afterwards, and the last engine to let go of it ends the process.
  ~WorkerEngine() override { worker_->Send({{"op", "close"}, {"session", session_}}); }

  json Handle(const json& request) override {
    auto answer = worker_->Send({{"op", "call"}, {"session", session_}, {"request", request}});
    // An answer without "answer" is treated like a lost worker, so the caller still gets a JSON
    // error.
    if (!answer || !answer->contains("answer")) return WorkerGone();
    return std::move((*answer)["answer"]);
  }

 private:
  std::shared_ptr<OriginWorker> worker_;
  std::int64_t session_;
};

}  // namespace

// The factory holds this too, so it keeps working after the OriginWorkers object is gone. The weak
// pointers let a process end with its last engine instead of living as long as the map.
struct OriginWorkers::Shared {
  std::filesystem::path program;
  std::mutex mutex;
  std::map<std::string, std::weak_ptr<OriginWorker>> workers;  // by owner
  std::int64_t nextSession = 1;
};

OriginWorkers::OriginWorkers(std::filesystem::path program) : shared_(std::make_shared<Shared>()) {
  shared_->program = std::move(program);
}

EngineFactory OriginWorkers::Factory() {
  return [shared = shared_](const std::string& owner,
                            std::string* error) -> std::unique_ptr<client::SessionEngine> {
    std::shared_ptr<OriginWorker> worker;
    std::int64_t session = 0;
    {
      // Held while the process starts, so two simultaneous opens for one owner cannot start two
      // workers.
      std::lock_guard lock(shared->mutex);
      worker = shared->workers[owner].lock();
      // A worker can be gone while old engines still hold it. They keep reporting the error, and
      // new sessions get a fresh process.
      if (!worker || worker->gone()) {
        worker = OriginWorker::Start(shared->program, error);
        if (!worker) return nullptr;
        shared->workers[owner] = worker;
      }
      // Numbers run across all owners: if the first owner's session is 1, the next owner's first
      // is 2.
      session = shared->nextSession++;
      // Drops owners whose worker has ended. The current one stays, since `worker` holds it.
      for (auto it = shared->workers.begin(); it != shared->workers.end();) {
        it = it->second.expired() ? shared->workers.erase(it) : std::next(it);
      }
    }
    // The owner goes along so that questions in the worker name the page that asks.
    auto opened = worker->Send({{"op", "open"}, {"session", session}, {"owner", owner}});
    // The lock was released before sending, so a worker slow to open delays no other owner.
    if (!opened) {
      *error = "the worker process ended";
      return nullptr;
    }
    if (opened->contains("error")) {
      *error = opened->value("error", "the control object cannot be created");
      return nullptr;
    }
    return std::make_unique<WorkerEngine>(std::move(worker), session);
  };
}

int RunBridgeWorker(const EngineFactory& factory, std::istream& in, std::ostream& out) {
  std::mutex outMutex;
  // Called from the reading loop and from the callbacks of calls, so the lock keeps each line
  // whole. Invalid UTF-8 is replaced rather than thrown on, and endl flushes because the other
  // side is waiting for the line.
  auto answer = [&out, &outMutex](const json& message) {
    std::string line = message.dump(-1, ' ', false, json::error_handler_t::replace);
    std::lock_guard lock(outMutex);
    out << line << std::endl;
  };
  std::map<std::int64_t, std::unique_ptr<Session>> sessions;
  std::string line;
  while (std::getline(in, line)) {
    client::JsonRead read = client::ReadRequestJson(line);
    WipeMemory(line.data(), line.capacity());
    if (!read.ok() || !read.value.is_object()) continue;
    json& message = read.value;
    json id = message.value("id", json());
    std::string op = message.value("op", "");
    std::int64_t number = message.value("session", std::int64_t{0});
    if (op == "open") {
      std::string error;
      auto session = Session::Start(factory, message.value("owner", ""), &error);
      if (session) {
        sessions[number] = std::move(session);
        answer({{"id", id}});
      } else {
        answer({{"id", id}, {"error", error}});
      }
    } else if (op == "call") {
      auto it = sessions.find(number);
      // Moved out instead of copied, so no second copy stays in `message`. The wipe at the end of
      // the loop no longer reaches it, hence the separate one for an unknown session.
      json request = message.contains("request") ? std::move(message["request"]) : json();
      if (it == sessions.end()) {
        client::WipeJson(request);
        answer({{"id", id}, {"answer", {{"error", "no such session"}}}});
      } else {
        // Does not wait for the result, so the loop can read further messages meanwhile; the
        // captured id ties the late answer to its request.
        it->second->CallAsync(std::move(request), [answer, id](std::optional<json> result) {
          answer({{"id", id},
                  {"answer", result ? std::move(*result) : json{{"error", "the session ended"}}}});
        });
      }
    } else if (op == "close") {
      sessions.erase(number);  // after the call it is running, on its own thread
      // Sent even for an unknown number, so the engine's destructor is not left waiting.
      answer({{"id", id}});
    }
    client::WipeJson(message);
  }
  // Ends the remaining sessions while `out` and `outMutex`, which their callbacks use, still
  // exist.
  sessions.clear();
  return 0;
}

}  // namespace vq::bridge
