#pragma once
// The background download run: whether one is active, the pause, the stop at shutdown and
// the thread. A resume is never lost: one that arrives while the run is ending because of a
// pause makes the run start over on the same thread instead of ending, and one that arrives
// while the run is not paused (it may be past what failed) makes it run one more pass.
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace mv {

class DownloadRun {
 public:
  DownloadRun() = default;
  DownloadRun(const DownloadRun&) = delete;
  DownloadRun& operator=(const DownloadRun&) = delete;
  ~DownloadRun();  // Stop()

  //! Claims the idle run and clears any pause; false when a run is active.
  bool TryBegin();
  //! Gives back a claim from TryBegin that did not lead to a start.
  void Abandon();
  //! Runs pass on the background thread; the caller holds the claim from TryBegin. A pass
  //! that ended because of a pause is run again when a resume came in meanwhile, as is a
  //! pass that an unpaused resume came in during; the run is idle once a pass ends otherwise.
  void Launch(std::function<void()> pass);

  void Pause();
  enum class Resumed {
    Idle,       // no run: the caller starts a new one
    CarriesOn,  // the paused run carries on, or starts over when it was already ending
    PassAgain,  // the run was not paused: it runs one more pass once the current one ends
  };
  //! Lifts the pause.
  Resumed Resume();
  //! The check transfers make: neither paused nor stopping.
  bool MayContinue() const;
  //! Asked by a pass whose transfer stopped for a pause: true when it is to end (still
  //! paused, or stopping), false when a resume has already lifted the pause.
  bool EndForPause();

  bool Active() const;
  bool Stopping() const { return stopping_.load(); }
  //! Asks the run to stop at its next check and waits for the thread; the owner's last step.
  void Stop();

 private:
  mutable std::mutex mu_;  // guards active_, paused_, endingForPause_, passAgain_
  bool active_ = false;
  bool paused_ = false;
  bool endingForPause_ = false;
  bool passAgain_ = false;
  std::atomic<bool> stopping_{false};

  std::mutex threadMu_;  // guards thread_ (the thread object, not the run)
  std::thread thread_;
};

}  // namespace mv
