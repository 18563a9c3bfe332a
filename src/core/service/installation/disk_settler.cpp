#include "core/service/installation/disk_settler.h"

#include "platform/files.h"

namespace mv::installcomponent {

DiskSettler::DiskSettler(std::string folder) : folder_(std::move(folder)), thread_([this] { run(); }) {}

DiskSettler::~DiskSettler() { Stop(); }

archives::Progress DiskSettler::Watching(archives::Progress inner) {
  return [this, inner = std::move(inner)](int64_t done, int64_t total, std::string_view message, double percent) {
    {
      std::lock_guard lock(mu_);
      nudged_ = true;
    }
    wake_.notify_one();
    if (inner) inner(done, total, message, percent);
  };
}

void DiskSettler::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void DiskSettler::run() {
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || nudged_; });
    if (stop_) return;
    nudged_ = false;
    lock.unlock();
    // Only one sync at a time: it waits for the disk, which paces the next one.
    try {
      (void)platform::SyncFileSystemOf(folder_);
    } catch (...) {
      // Out of memory for a message: the final sync before the stamp still runs and reports.
    }
    lock.lock();
  }
}

}  // namespace mv::installcomponent
