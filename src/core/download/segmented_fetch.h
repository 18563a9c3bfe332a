#pragma once
// A download over several ranged connections at once, each writing its pieces into the one
// file at their offsets. The range record beside the file (range_record.h) says which bytes
// are on the disk, so a kill or a pause resumes with at most the pieces in flight fetched
// again. One easy handle per connection, each on a thread of its own: the transfer code stays
// the plain blocking kind the single stream uses, and the writes of one connection never
// wait for another's.
#include <optional>
#include <string>

#include "base/error.h"
#include "core/download/fetch_attempt.h"
#include "core/download/fetch_download.h"
#include "core/download/stream_digest.h"

namespace mv::fetch {

struct SegmentedOutcome {
  enum Kind {
    Done,      // every byte is in the file and synced; the record (complete) is still there
    Fallback,  // the server cannot serve this file in ranges: see why; nothing is trusted
    Failed,    // error says why; the record keeps what is on the disk (a pause is "paused")
  };
  Kind kind = Failed;
  std::optional<Error> error;
  std::string why;
  //! With a Fallback: the file is still the single stream's part it was (no record was found
  //! and no byte written), which one stream may continue.
  bool fileUntouched = false;
  //! With Done, when digests were asked for: those of the whole file, read back from it as
  //! the pieces before each byte were done. Empty when a read failed (read it once more).
  std::optional<pkghash::Digests> digests;
};

//! Which digests segmentedDownload takes of the finished file.
enum class SegmentDigests { None, MD5, MD5AndSHA256 };

//! Fetches the size bytes at url into dest over up to options.connections connections. The
//! first piece is fetched alone: its answer must be a 206 for exactly the bytes asked, of a
//! file of this size; every later answer must carry the same validator (ETag or
//! Last-Modified, also sent as If-Range). Anything else is a Fallback. Transient failures put
//! the unfinished part of a piece back and are retried with the usual back-off, up to
//! kMaxAttempts failures in all. Progress and the continue check run on the calling thread.
SegmentedOutcome segmentedDownload(const std::string& url, const std::string& dest, int64_t size,
                                   const Reporter& report, const ContinueFunc& canContinue,
                                   const DownloadOptions& options, SegmentDigests digests = SegmentDigests::None);

}  // namespace mv::fetch
