#include "core/service/queue/download_run.h"

namespace mv {

DownloadRun::~DownloadRun() { Stop(); }

bool DownloadRun::TryBegin() {
  std::lock_guard lock(mu_);
  if (active_) return false;
  active_ = true;
  paused_ = false;
  endingForPause_ = false;
  passAgain_ = false;
  return true;
}

void DownloadRun::Abandon() {
  std::lock_guard lock(mu_);
  active_ = false;
}

void DownloadRun::Launch(std::function<void()> pass) {
  std::lock_guard threadLock(threadMu_);
  // The previous run has gone idle and is at most finishing its last statement.
  if (thread_.joinable()) thread_.join();
  thread_ = std::thread([this, pass = std::move(pass)] {
    for (;;) {
      pass();
      std::lock_guard lock(mu_);
      const bool resumed = (endingForPause_ || passAgain_) && !paused_ && !stopping_.load();
      endingForPause_ = false;
      passAgain_ = false;
      if (!resumed) {
        active_ = false;
        return;
      }
    }
  });
}

void DownloadRun::Pause() {
  std::lock_guard lock(mu_);
  paused_ = true;
}

DownloadRun::Resumed DownloadRun::Resume() {
  std::lock_guard lock(mu_);
  const bool wasPaused = paused_;
  paused_ = false;
  if (!active_) return Resumed::Idle;
  if (wasPaused) return Resumed::CarriesOn;
  // An unpaused pass may already be past what failed, or be ending: the resume gets its own pass.
  passAgain_ = true;
  return Resumed::PassAgain;
}

bool DownloadRun::MayContinue() const {
  if (stopping_.load()) return false;
  std::lock_guard lock(mu_);
  return !paused_;
}

bool DownloadRun::EndForPause() {
  std::lock_guard lock(mu_);
  if (!paused_ && !stopping_.load()) return false;
  endingForPause_ = true;
  return true;
}

bool DownloadRun::Active() const {
  std::lock_guard lock(mu_);
  return active_;
}

void DownloadRun::Stop() {
  stopping_.store(true);
  std::lock_guard lock(threadMu_);
  if (thread_.joinable()) thread_.join();
}

}  // namespace mv
