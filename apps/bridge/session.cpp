/*
 * Runs one control object on a dedicated thread and passes requests to it through a queue. Start
 * blocks until that thread reports whether the object could be made; after that CallAsync adds
 * tasks, Run takes them in order, and Finish hands back the answers. One mutex guards the queue,
 * the ending flag, the busy count and the last-active time, and it is not held while the engine or
 * a callback runs.
 */
#include "apps/bridge/session.h"

#include "apps/client/request_json.h"

namespace vq::bridge {

std::unique_ptr<Session> Session::Start(const EngineFactory& factory, std::string owner,
                                        std::string* error) {
  std::unique_ptr<Session> session(new Session(std::move(owner)));
  std::promise<std::string> opened;
  std::future<std::string> openError = opened.get_future();
  // The factory can be captured by reference because Run uses it only before fulfilling the
  // promise, and Start waits for that promise before it returns.
  session->worker_ = std::thread([s = session.get(), &factory, p = std::move(opened)]() mutable {
    s->Run(factory, std::move(p));
  });
  std::string failure = openError.get();
  if (!failure.empty()) {
    *error = failure;
    return nullptr;  // the worker has already returned; the destructor joins it
  }
  return session;
}

void Session::Run(const EngineFactory& factory, std::promise<std::string> opened) {
  std::unique_ptr<client::SessionEngine> engine;
  {
    std::string error;
    try {
      engine = factory(owner_, &error);
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (!engine) {
      opened.set_value(error.empty() ? "the control object cannot be created" : error);
      return;
    }
    opened.set_value("");
  }
  // Questions during this page's calls name its origin; a local program is named as such.
  engine->SetCallerOrigin(owner_.find("://") != std::string::npos ? owner_ : std::string());
  for (;;) {
    Task task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      // Tested before the queue is read, so an ended session stops even with tasks waiting; those
      // are answered with nothing after the loop.
      if (ending_) break;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    std::optional<nlohmann::json> answer;
    try {
      answer = engine->Handle(task.request);
    } catch (const std::exception& e) {
      answer = nlohmann::json{{"error", std::string("the call failed: ") + e.what()}};
    }
    client::WipeJson(task.request);
    {
      std::lock_guard lock(mutex_);
      // The call stops counting as busy before its answer goes out, so a caller that has received
      // the answer already finds the session idle.
      --busy_;
      lastActive_ = Clock::now();
    }
    Finish(task, std::move(answer));
  }
  // Calls still queued when the session ended never run.
  std::deque<Task> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(queue_);
    busy_ = 0;
  }
  for (Task& task : left) {
    client::WipeJson(task.request);
    Finish(task, std::nullopt);
  }
  engine.reset();  // the control object is released on the thread that created it
}

Session::~Session() {
  End();
  if (worker_.joinable()) worker_.join();
}

void Session::End() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
}

void Session::Finish(Task& task, std::optional<nlohmann::json> answer) {
  try {
    if (task.done) task.done(std::move(answer));
  } catch (...) {
    // An answer that cannot be delivered is dropped; the session goes on.
  }
}

void Session::CallAsync(nlohmann::json request, Done done) {
  {
    // The test of ending_ and the push share one lock, so no task can enter the queue after Run
    // has emptied it and stay unanswered.
    std::lock_guard lock(mutex_);
    if (!ending_) {
      queue_.push_back(Task{std::move(request), std::move(done)});
      ++busy_;
      lastActive_ = Clock::now();
      wake_.notify_all();
      return;
    }
  }
  client::WipeJson(request);
  done(std::nullopt);
}

std::optional<nlohmann::json> Session::Call(nlohmann::json request) {
  // std::function needs a copyable callable and a promise can only be moved, so the callback holds
  // it through a shared pointer.
  auto answer = std::make_shared<std::promise<std::optional<nlohmann::json>>>();
  std::future<std::optional<nlohmann::json>> answered = answer->get_future();
  CallAsync(std::move(request),
            [answer](std::optional<nlohmann::json> a) { answer->set_value(std::move(a)); });
  return answered.get();
}

bool Session::IdleLongerThan(Clock::time_point now, Clock::duration idle) const {
  std::lock_guard lock(mutex_);
  return busy_ == 0 && now - lastActive_ > idle;
}

}  // namespace vq::bridge
