/*
 * A fixed set of threads runs queued functions, taken in arrival order, with one mutex guarding
 * both the queue and the stop flag.
 */
#include "apps/bridge/task_pool.h"

namespace vq::bridge {

TaskPool::TaskPool(std::size_t threads) {
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
          // The wait ends with an empty queue only when stopping, so tasks still queued at
          // shutdown are run before the destructor's joins return.
          if (tasks_.empty()) return;
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        try {
          task();
        } catch (...) {
          // A task answers its own request; one that throws leaves it to its Responder.
        }
      }
    });
  }
}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void TaskPool::Run(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

}  // namespace vq::bridge
