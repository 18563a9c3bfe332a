#include "core/download/segmented_fetch.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/download/prefix_digest.h"
#include "core/download/range_record.h"
#include "core/download/resume_validator.h"
#include "core/download/segment_connection.h"
#include "core/log/applog.h"
#include "platform/files.h"

namespace mv::fetch {
namespace {

using segments::Clock;
using segments::Connection;
using segments::kReportEvery;
using segments::PrefixDigest;
using segments::Shared;
// The record is brought up to date (after a sync of the data it vouches for) this often: a
// kill refetches at most this long of every connection's work, and never more than its piece.
constexpr auto kCheckpointEvery = std::chrono::seconds(2);

// Pieces of a quarter of a connection's share: small enough that a slow connection leaves
// little tail for the others, large enough that a new request (one round trip on a kept-alive
// connection) per piece costs nothing worth counting.
int64_t pieceSizeFor(int64_t size, int connections, int64_t asked) {
  if (asked > 0) return asked;
  return std::clamp<int64_t>(size / (static_cast<int64_t>(connections) * 4), int64_t{4} << 20, int64_t{32} << 20);
}

// Per wake-up of the calling thread (every ~100 ms): several times what four fast connections bring.
constexpr int64_t kHashBudget = int64_t{32} << 20;

// Syncs the data, then records what it holds. Run on the calling thread only. Only a failed
// sync fails the download: a record that cannot be replaced this time (a scanner holding it
// open on Windows, say) stays as it was, claiming less than the disk holds, never more.
Result<void> checkpoint(Shared& sh, platform::FileHandle& file, const std::string& dest, bool& saveFailed) {
  RangeRecord snapshot;
  {
    std::lock_guard lock(sh.mu);
    snapshot = sh.record;
    snapshot.SetValidator(sh.validator);
    for (const auto& f : sh.inFlight)
      if (f) snapshot.Add({f->start, f->pos});
  }
  if (auto synced = platform::SyncData(file); !synced)
    return Fail(Error::Wrap("下载的数据未能写入磁盘：", synced.error(), ErrorCode::Io));
  if (auto saved = SaveRangeRecord(dest, snapshot); !saved && !saveFailed) {
    saveFailed = true;
    applog::Infof("download {}: the range record keeps its older state: {}", dest, saved.error().Chain());
  }
  return {};
}

SegmentedOutcome outcome(SegmentedOutcome::Kind kind) {
  SegmentedOutcome out;
  out.kind = kind;
  return out;
}
SegmentedOutcome failed(Error e) {
  SegmentedOutcome out = outcome(SegmentedOutcome::Failed);
  out.error = std::move(e);
  return out;
}

}  // namespace

SegmentedOutcome segmentedDownload(const std::string& url, const std::string& dest, int64_t size,
                                   const Reporter& report, const ContinueFunc& canContinue,
                                   const DownloadOptions& options, SegmentDigests digests) {
  auto [parent, name] = platform::SplitLast(dest);
  auto folder = platform::OpenFolderLinkSafe(parent.empty() ? std::string(".") : parent, platform::MissingFolders::Create);
  if (!folder) return failed(folder.error());
  auto onDisk = platform::FileSizeIn(*folder, name);
  if (!onDisk) return failed(onDisk.error());

  Shared sh;
  // Without a digest nothing but the server's validator says that two pieces are of one file.
  sh.needsValidator = digests == SegmentDigests::None;
  const bool hadRecord = fileSize(RangeRecordPath(dest)) > 0;
  auto kept = LoadRangeRecord(dest);
  if (kept && kept->Size() == size && *onDisk >= 0 && !(sh.needsValidator && kept->Validator().empty())) {
    sh.record = *kept;
    sh.validator = kept->Validator();
  } else {
    sh.record = RangeRecord(size, "");
    // A file without a record is the single stream's: its bytes are a prefix, of the file its
    // validator names (none named, none kept). With a record that does not fit, where its
    // holes are is unknown.
    const std::string prefixValidator = hadRecord ? std::string() : LoadResumeValidator(dest);
    if (!hadRecord && *onDisk > 0 && *onDisk <= size && !prefixValidator.empty()) {
      sh.record.Add({0, *onDisk});
      sh.record.SetValidator(prefixValidator);
      sh.validator = prefixValidator;
    } else if (*onDisk >= 0) {
      if (auto removed = platform::RemoveFileIn(*folder, name); !removed) return failed(removed.error());
    }
  }
  // On the disk before the first byte of the file is written.
  if (auto saved = SaveRangeRecord(dest, sh.record); !saved) return failed(saved.error());
  auto file = platform::OpenForWriteIn(*folder, name);
  if (!file) return failed(file.error());
  std::optional<PrefixDigest> hasher;
  std::optional<platform::FileHandle> reader;
  if (digests != SegmentDigests::None) {
    if (auto opened = platform::OpenForReadIn(*folder, name)) {
      reader = std::move(*opened);
      hasher.emplace(digests == SegmentDigests::MD5AndSHA256);
    }
  }

  const int connections = std::max(1, options.connections);
  const auto pieces = sh.record.Missing(pieceSizeFor(size, connections, options.pieceSize));
  sh.todo.assign(pieces.begin(), pieces.end());
  const size_t workers = std::min<size_t>(static_cast<size_t>(connections), sh.todo.size());
  sh.inFlight.resize(workers);
  sh.running = static_cast<int>(workers);

  report(JobStatus::Downloading, "下载中", sh.record.DoneBytes(), size);
  std::vector<std::unique_ptr<Connection>> conns;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < workers; ++i) {
    conns.push_back(std::make_unique<Connection>(sh, i, url, *file, size, options));
    threads.emplace_back([c = conns.back().get()] { c->Run(); });
  }

  bool paused = false, saveFailed = false;
  std::optional<Error> syncErr;
  int reportedFailures = 0;
  auto lastReport = Clock::now(), lastCheckpoint = Clock::now();
  for (;;) {
    int64_t received, prefix;
    int failures;
    {
      std::unique_lock lock(sh.mu);
      if (sh.cv.wait_for(lock, std::chrono::milliseconds(100), [&] { return sh.running == 0; })) break;
      received = sh.Received();
      prefix = hasher ? sh.Prefix() : 0;
      failures = sh.failures;
    }
    if (hasher && !hasher->Advance(*reader, prefix, kHashBudget)) hasher.reset();
    if (!paused && canContinue && !canContinue()) {
      paused = true;
      sh.stop = true;
      std::lock_guard lock(sh.mu);
      sh.cv.notify_all();
    }
    auto now = Clock::now();
    if (failures != reportedFailures) {
      reportedFailures = failures;
      report(JobStatus::Downloading, fmt::format("连接中断，断点续传 {}/{}…", failures, kMaxAttempts), received, size);
    } else if (now - lastReport >= kReportEvery) {
      report(JobStatus::Downloading, "下载中", received, size);
      lastReport = now;
    }
    if (now - lastCheckpoint >= kCheckpointEvery && !syncErr) {
      lastCheckpoint = now;
      if (auto saved = checkpoint(sh, *file, dest, saveFailed); !saved) {
        syncErr = saved.error();
        std::lock_guard lock(sh.mu);
        sh.Fail(saved.error());
      }
    }
  }
  for (auto& t : threads) t.join();

  if (sh.fallback) {
    SegmentedOutcome out = outcome(SegmentedOutcome::Fallback);
    out.why = sh.why;
    out.fileUntouched = !hadRecord && !sh.wrote;
    return out;
  }
  if (!syncErr)
    if (auto saved = checkpoint(sh, *file, dest, saveFailed); !saved) syncErr = saved.error();
  if (syncErr) {
    // What the disk holds is unknown: nothing of it may be resumed.
    (void)file->Close();
    (void)platform::RemoveFileIn(*folder, name);
    (void)RemoveRangeRecord(dest);
    return failed(*syncErr);
  }
  if (auto closed = file->Close(); !closed) return failed(closed.error());
  if (sh.error) return failed(*sh.error);
  if (paused) return failed(Error("paused", ErrorCode::Cancelled));
  if (!sh.record.Complete()) return failed(Error("download: pieces left undone", ErrorCode::Network).SetTransient());
  SegmentedOutcome done = outcome(SegmentedOutcome::Done);
  if (hasher) {
    if (hasher->Hashed() < size) report(JobStatus::Verifying, "校验中", hasher->Hashed(), size);
    if (hasher->Advance(*reader, size, size)) done.digests = hasher->Current();
  }
  return done;
}

}  // namespace mv::fetch
