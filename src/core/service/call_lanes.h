#pragma once
// The threads that run the page's operations, away from the thread that received them (the
// web host's network thread, the desktop window's UI thread). Operations that can take
// minutes (installation, upgrade, uninstall, catalogue loads, dialogs that load what they
// pick) have a lane of their own, so they never hold the workers that the quick ones (state
// queries, AppInfo) need. Every host of the page runs its calls through these lanes.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace mv {

//! True for the operations that run on the long lane.
bool IsLongOperation(std::string_view name);

class WorkerLane {
 public:
  explicit WorkerLane(size_t threads);
  ~WorkerLane();
  WorkerLane(const WorkerLane&) = delete;
  WorkerLane& operator=(const WorkerLane&) = delete;

  //! Queues a task; false (the task is dropped) once the lane is closing.
  bool Submit(std::function<void()> task);
  //! Refuses new tasks; the queued and running ones still run. Never waits.
  void Close();
  //! Close, then waits until every queued and running task has ended.
  void Join();

 private:
  void run();

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool closing_ = false;
  std::vector<std::thread> threads_;
};

//! The quick lane and the long lane side by side, a call sent to the one its name belongs to.
class CallLanes {
 public:
  CallLanes(size_t quickThreads, size_t longThreads) : quick_(quickThreads), long_(longThreads) {}

  //! Queues the call of operation name; false (dropped) once the lanes are closing.
  bool Submit(std::string_view name, std::function<void()> task) {
    return (IsLongOperation(name) ? long_ : quick_).Submit(std::move(task));
  }
  void Close() {
    quick_.Close();
    long_.Close();
  }
  void Join() {
    quick_.Join();
    long_.Join();
  }

 private:
  WorkerLane quick_;
  WorkerLane long_;
};

}  // namespace mv
