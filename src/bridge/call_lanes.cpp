/*
 * Runs tasks on a fixed set of threads that share one queue guarded by mu_. Submit adds a task and
 * wakes one worker. After Close the workers leave only once the queue is empty, so accepted tasks
 * have run before Join returns.
 */
#include "bridge/call_lanes.h"

#include "core/log/applog.h"

namespace mv {

WorkerLane::WorkerLane(size_t threads) {
  threads_.reserve(threads);
  for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkerLane::~WorkerLane() { Join(); }

bool WorkerLane::Submit(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (closing_) return false;
    queue_.push_back(std::move(task));
  }
  cv_.notify_one();
  return true;
}

void WorkerLane::Close() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  cv_.notify_all();
}

// A task must not call this on its own lane, since a thread cannot join itself.
void WorkerLane::Join() {
  Close();
  for (auto& t : threads_)
    if (t.joinable()) t.join();
  threads_.clear();
}

void WorkerLane::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mu_);
      cv_.wait(lock, [&] { return closing_ || !queue_.empty(); });
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // A lane thread outlives every task: an exception leaving it would end the whole host.
    try {
      // Runs with mu_ released, so other workers can take tasks meanwhile.
      task();
    } catch (const std::exception& e) {
      applog::Errorf("page call: {}", e.what());
    } catch (...) {
      applog::Errorf("page call: unknown exception");
    }
  }
}

}  // namespace mv
