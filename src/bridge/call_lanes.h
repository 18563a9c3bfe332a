#pragma once
// The threads that run the page's operations, away from the thread that received them (the
// web host's network thread, the desktop windows' UI threads). Each operation's row names its
// lane (`Lane` in operation_table.h); every host of the page runs its calls through these.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/service/operation_table.h"  // Lane

namespace mv {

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

//! The quick lane and the long lane side by side; a call goes to the lane of its row
//! (`DownloaderService::LaneOf`).
class CallLanes {
 public:
  CallLanes(size_t quickThreads, size_t longThreads) : quick_(quickThreads), long_(longThreads) {}

  //! Queues a call on lane; false (dropped) once the lanes are closing.
  bool Submit(Lane lane, std::function<void()> task) {
    return (lane == Lane::Long ? long_ : quick_).Submit(std::move(task));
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
