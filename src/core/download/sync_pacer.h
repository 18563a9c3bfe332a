#pragma once
// Moves a download's data to the disk from a thread of its own, so that the transfer never
// waits for the disk: writeback of every further 8 MiB starts at once, and the data is synced
// once more than 2 s have passed since the last sync (a crash loses at most a few seconds).
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>

#include "base/error.h"
#include "platform/files.h"

namespace mv::fetch {

//! file must stay open until Stop (also run by the destructor) has returned. The final sync
//! of an attempt is the caller's; a sync here that fails is kept for Finish, since the
//! system reports a writeback error only once per open file.
class SyncPacer {
 public:
  //! from: the file's size when the writing starts (the bytes before are already synced).
  SyncPacer(platform::FileHandle& file, int64_t from);
  ~SyncPacer();
  SyncPacer(const SyncPacer&) = delete;
  SyncPacer& operator=(const SyncPacer&) = delete;

  //! The file now holds data up to this offset. Cheap: called for every chunk written.
  void Written(int64_t upTo);
  void Stop();
  //! Stop, then the first sync error met, if any.
  Result<void> Finish();

 private:
  void run();

  platform::FileHandle& file_;
  const int64_t from_;
  std::mutex mu_;
  std::condition_variable wake_;
  int64_t written_;
  int64_t wakeAt_;  // Written wakes the thread once the data reaches this offset
  bool stop_ = false;
  std::optional<Error> failed_;
  std::thread thread_;
};

}  // namespace mv::fetch
