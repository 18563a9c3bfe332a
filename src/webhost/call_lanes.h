#pragma once
// The threads that run the page's operations, away from the network thread. Operations that
// can take minutes (installation, upgrade, uninstall, catalogue loads, dialogs that load what
// they pick) have a lane of their own, so they never hold the workers that the quick ones
// (state queries, AppInfo) need.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace mv::webhost {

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

}  // namespace mv::webhost
