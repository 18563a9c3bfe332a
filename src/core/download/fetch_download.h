#pragma once
// Resumable, retried, MD5-verified download of one package file. The destination file is
// itself the partial download: its size is the resume offset, and it stays on disk after a
// failure or a pause so that the next call continues from it.
//
// As the download queue calls it:
//   auto r = fetch::DownloadFile({.url = component.URL, .dest = zipPath, .expectedSize = component.Size,
//                                 .expectedMD5 = component.MD5, .expectedSHA256 = component.SHA256,
//                                 .componentID = component.ID},
//       [&](const fetch::Progress& p) { /* update the job p.componentID */ },
//       [&] { return run.MayContinue(); });
//   if (!r && fetch::IsPausedError(r.error())) ...  // the job becomes "paused"
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/error.h"
#include "core/download/job_status.h"

namespace mv::fetch {

//! One progress report. status: Downloading, Verifying, Done, Paused or Error;
//! percent = received × 100 / total capped at 100, 0 when total < 1, 100 for "done".
struct Progress {
  std::string componentID;  // passed through unchanged
  JobStatus status = JobStatus::Downloading;
  int64_t received = 0;
  int64_t total = 0;
  std::string message;  // never empty
  double percent = 0;
};

//! Called on the thread that runs DownloadFile, at most every 200 ms while bytes flow, plus
//! the first report of each attempt and every change of phase. Must not block for long.
using ProgressFunc = std::function<void(const Progress&)>;

//! Answers whether the fetch may go on. Asked before every attempt, before every 256 KiB of
//! the body and about once a second while the server sends nothing, so a pause lands within ~1 s.
using ContinueFunc = std::function<bool()>;

//! A continue check that answers true while `paused` is clear. `paused` must outlive the call.
inline ContinueFunc ContinueWhileClear(const std::atomic<bool>& paused) {
  return [&paused] { return !paused.load(); };
}

//! One package to fetch, as the catalogue describes it.
struct PackageRequest {
  std::string url;
  std::string dest;
  //! The catalogue's size; 0 or less when unknown.
  int64_t expectedSize = 0;
  //! The catalogue's digests (hex, any letter case); each is checked when not empty.
  std::string expectedMD5;
  std::string expectedSHA256;
  //! Passed through to every progress report unchanged.
  std::string componentID;
};

struct DownloadOptions {
  //! Pause before attempt n+1 is n × this unit.
  std::chrono::milliseconds retryDelayUnit{800};
  //! A response that delivers no byte for this long fails the attempt as a transient time-out.
  std::chrono::milliseconds stallTimeout{60000};
  //! Packages the catalogue gives at least this size are fetched over up to `connections`
  //! ranged connections when the server serves ranges. Below it one connection at 20 MB/s is
  //! done within 2 s: the extra handshakes and the digests' second read would eat the gain.
  int64_t segmentedFrom = int64_t{32} << 20;
  int connections = 4;
  //! The bytes one request of a segmented download asks for; 0 picks a quarter of each
  //! connection's share, within 4 to 32 MiB.
  int64_t pieceSize = 0;
};

inline constexpr int kMaxAttempts = 10;

//! Fetches request.url into request.dest. Success means dest is complete and matches the
//! digests the request gives. A cached file with the right digests is kept without any
//! request. The digests of a download are taken from the bytes as they are written (a resumed
//! file's existing part is read first). Errors:
//!  - a pause: message "paused" (ErrorCode::Cancelled), see IsPausedError;
//!  - a finished file with the wrong digest: "md5 mismatch: got %s want %s", or for the
//!    SHA-256 "SHA-256 mismatch: got %s want %s" (Checksum); the file is deleted;
//!  - network and HTTP failures: the text friendlyNetErr gives (the cause is kept);
//!  - file-system failures: their own text (Io).
//! progress and canContinue may be empty. Only http and https are spoken, redirects included.
Result<void> DownloadFile(const PackageRequest& request, const ProgressFunc& progress, const ContinueFunc& canContinue,
                         const DownloadOptions& options = {});

//! True for the error DownloadFile returns when the continue check said stop.
inline bool IsPausedError(const Error& e) { return e.Code() == ErrorCode::Cancelled; }

}  // namespace mv::fetch
