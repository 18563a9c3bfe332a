/*
 * Runs one thread that pushes a growing file to the disk behind its writer. Written records the
 * new end and wakes the thread only past a threshold that the thread itself sets, both under mu_.
 * Stop ends and joins the thread, and Finish then hands over the first sync error.
 */
#include "core/download/sync_pacer.h"

namespace mv::fetch {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kSyncEvery = std::chrono::seconds(2);
// Writeback starts every so many bytes, so that the periodic and final syncs find little left.
constexpr int64_t kWritebackEvery = 8 << 20;

}  // namespace

SyncPacer::SyncPacer(platform::FileHandle& file, int64_t from)
    : file_(file), from_(from), written_(from), wakeAt_(from + kWritebackEvery), thread_([this] { run(); }) {}

SyncPacer::~SyncPacer() { Stop(); }

void SyncPacer::Written(int64_t upTo) {
  bool wake;
  {
    std::lock_guard lock(mu_);
    written_ = upTo;
    wake = upTo >= wakeAt_;
  }
  if (wake) wake_.notify_one();
}

void SyncPacer::Stop() {
  // A second call returns here, so the destructor may follow Finish.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

Result<void> SyncPacer::Finish() {
  Stop();
  std::lock_guard lock(mu_);
  if (failed_) return Fail(*failed_);
  return {};
}

void SyncPacer::run() {
  int64_t writebackFrom = from_;
  int64_t synced = from_;
  auto lastSync = Clock::now();
  std::unique_lock lock(mu_);
  for (;;) {
    if (stop_) return;
    bool syncDue = Clock::now() - lastSync > kSyncEvery;
    // Up for the next 8 MiB; once a sync is due, for any new byte.
    wakeAt_ = syncDue ? synced + 1 : writebackFrom + kWritebackEvery;
    if (written_ < wakeAt_) {
      // Once a sync is due, only new bytes or Stop matter, so there is no deadline. Otherwise the
      // extra millisecond gets past the strict > in syncDue.
      if (syncDue)
        wake_.wait(lock);
      else
        wake_.wait_until(lock, lastSync + kSyncEvery + std::chrono::milliseconds(1));
      continue;
    }
    int64_t upTo = written_;
    // The disk calls run unlocked, so Written does not wait for them.
    lock.unlock();
    // Equal when a sync falls due with no bytes added since the last writeback.
    if (upTo > writebackFrom) {
      platform::StartWriteback(file_, writebackFrom, upTo - writebackFrom);
      writebackFrom = upTo;
    }
    if (syncDue) {
      if (auto synced = platform::SyncData(file_); !synced) {
        std::lock_guard failLock(mu_);
        if (!failed_) failed_ = synced.error();
      }
      synced = upTo;
      lastSync = Clock::now();
    }
    lock.lock();
  }
}

}  // namespace mv::fetch
