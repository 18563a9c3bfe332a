#pragma once
// The pieces of a segmented download that its connections share, and one connection: it takes
// pieces until none is left and writes each at its offset in the one file.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "core/download/fetch_download.h"
#include "core/download/range_record.h"
#include "platform/files.h"

namespace mv::fetch::segments {

using Clock = std::chrono::steady_clock;
inline constexpr size_t kChunk = 256 << 10;
inline constexpr auto kReportEvery = std::chrono::milliseconds(200);

// What every connection shares; guarded by mu except the stop flag.
struct Shared {
  std::mutex mu;
  std::condition_variable cv;
  RangeRecord record;  // bytes written (the checkpoint syncs before it records them)
  std::string validator;
  bool needsValidator = false;  // no digest checks the whole: an answer without a validator falls back
  std::deque<ByteRange> todo;
  struct InFlight {
    int64_t start = 0, pos = 0;
  };
  std::vector<std::optional<InFlight>> inFlight;
  bool probing = true;  // until the first answer says the server serves ranges of this file
  int running = 0;
  int failures = 0;
  std::optional<Error> error;
  bool fallback = false;
  std::string why;
  std::atomic<bool> stop{false};
  std::atomic<bool> wrote{false};

  void Fail(Error e) {
    if (!error && !fallback) error = std::move(e);
    stop = true;
    cv.notify_all();
  }
  void FallBack(std::string reason) {
    if (!fallback && !error) {
      fallback = true;
      why = std::move(reason);
    }
    stop = true;
    cv.notify_all();
  }
  //! The end of the bytes written from offset 0 on without a gap.
  int64_t Prefix() const {
    RangeRecord all = record;
    for (const auto& f : inFlight)
      if (f) all.Add({f->start, f->pos});
    return all.Done().empty() || all.Done().front().start != 0 ? 0 : all.Done().front().end;
  }
  int64_t Received() const {
    int64_t n = record.DoneBytes();
    for (const auto& f : inFlight)
      if (f) n += f->pos - f->start;
    return n;
  }
};

//! Runs one connection to its end (no piece left, a stop, or a failure recorded in shared).
class Connection {
 public:
  Connection(Shared& shared, size_t index, const std::string& url, platform::FileHandle& file, int64_t size,
             const DownloadOptions& options);
  ~Connection();
  void Run();

 private:
  class Transfer;
  std::unique_ptr<Transfer> transfer_;
};

}  // namespace mv::fetch::segments
