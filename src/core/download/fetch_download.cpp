#include "core/download/fetch_download.h"

#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "core/download/fetch_attempt.h"
#include "core/download/fetch_client.h"
#include "core/download/fetch_errors.h"
#include "core/download/job_state.h"
#include "core/download/pkghash.h"
#include "core/download/range_record.h"
#include "core/download/resume_validator.h"
#include "core/download/segmented_fetch.h"
#include "core/log/applog.h"
#include "core/download/stream_digest.h"
#include "platform/files.h"

namespace mv::fetch {
namespace {

bool sameDigest(const std::string& a, const std::string& b) {
  return text::AsciiLower(a) == text::AsciiLower(b);
}

// The retry pause, cut short by a pause request so that it lands within a fraction of a second.
void waitUnlessPaused(std::chrono::milliseconds wait, const std::function<bool()>& mayContinue) {
  auto until = std::chrono::steady_clock::now() + wait;
  while (std::chrono::steady_clock::now() < until && mayContinue())
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        std::chrono::milliseconds(50), until - std::chrono::steady_clock::now()));
}

// One call of DownloadFile: the cached file's check, the attempts, the verdict.
class PackageFetch {
 public:
  PackageFetch(const PackageRequest& request, const ProgressFunc& progress, const ContinueFunc& canContinue,
               const DownloadOptions& options)
      : req_(request),
        progress_(progress),
        canContinue_(canContinue),
        options_(options),
        checked_(!request.expectedMD5.empty() || !request.expectedSHA256.empty()),
        digest_(!request.expectedSHA256.empty()) {}

  Result<void> Run() {
    if (std::string parent = platform::SplitLast(req_.dest).first; !parent.empty())
      MV_TRY(platform::EnsureFolder(parent));
    // A range record means the file is a segmented download's part, holes and all.
    const bool segmentedPart = fileSize(RangeRecordPath(req_.dest)) > 0;
    if (!segmentedPart && MV_TRY(keepCached())) return {};
    if (options_.connections > 1 && req_.expectedSize >= options_.segmentedFrom) {
      const SegmentDigests want = !checked_                       ? SegmentDigests::None
                                  : req_.expectedSHA256.empty() ? SegmentDigests::MD5
                                                                : SegmentDigests::MD5AndSHA256;
      SegmentedOutcome seg = segmentedDownload(req_.url, req_.dest, req_.expectedSize, reporter(), mayContinueFunc(),
                                               options_, want);
      if (seg.kind == SegmentedOutcome::Done) return acceptSegmented(seg.digests);
      if (seg.kind == SegmentedOutcome::Failed) {
        if (IsPausedError(*seg.error)) {
          report(JobStatus::Paused, "已暂停", fileSize(req_.dest), req_.expectedSize);
          return Fail(*seg.error);
        }
        return giveUp(seg.error);
      }
      if (seg.fileUntouched) {
        applog::Infof("download {}: one stream instead of ranges: {}", req_.componentID, seg.why);
        MV_TRY(RemoveRangeRecord(req_.dest));
      } else {
        applog::Infof("download {}: one stream from the start instead of ranges: {}", req_.componentID, seg.why);
        MV_TRY(dropSegmentedPart());
      }
    } else if (segmentedPart) {
      MV_TRY(dropSegmentedPart());
    }

    auto client = MV_TRY(newDownloadClient());
    std::optional<Error> last;
    bool restartedFromZero = false;
    for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
      if (!mayContinue()) {
        report(JobStatus::Paused, "已暂停", fileSize(req_.dest), req_.expectedSize);
        return Fail(Error("paused", ErrorCode::Cancelled));
      }
      pkghash::StreamDigest* follow = followDigest();
      auto out = downloadAttempt(*client, req_.url, req_.dest, req_.expectedSize, reporter(), mayContinueFunc(),
                                 options_.stallTimeout, follow);
      if (!out.error) return accept(out.received, follow);
      if (out.rangeMismatch && !restartedFromZero) {
        // The server cannot continue this file: start it again once, from nothing.
        restartedFromZero = true;
        (void)platform::RemoveFile(req_.dest);
        --attempt;
        continue;
      }
      if (IsPausedError(*out.error)) {
        report(JobStatus::Paused, "已暂停", fileSize(req_.dest), out.total);
        return Fail(*out.error);
      }
      last = std::move(out.error);
      if (!isTransientNetErr(&*last) || attempt == kMaxAttempts) break;
      const int64_t now = fileSize(req_.dest);
      const int64_t total = req_.expectedSize > 0 ? req_.expectedSize : out.total > 0 ? out.total : now;
      report(JobStatus::Downloading, fmt::format("连接中断，断点续传 {}/{}…", attempt, kMaxAttempts), now, total);
      waitUnlessPaused(options_.retryDelayUnit * attempt, mayContinueFunc());
    }
    return giveUp(last);
  }

 private:
  void report(JobStatus status, std::string_view message, int64_t received, int64_t total) const {
    if (!progress_) return;
    progress_(Progress{req_.componentID, status, received, total, std::string(message),
                       ProgressPercent(received, total, status == JobStatus::Done)});
  }
  std::function<void(JobStatus, std::string_view, int64_t, int64_t)> reporter() const {
    return [this](JobStatus status, std::string_view message, int64_t received, int64_t total) {
      report(status, message, received, total);
    };
  }
  bool mayContinue() const { return !canContinue_ || canContinue_(); }
  std::function<bool()> mayContinueFunc() const {
    return [this] { return mayContinue(); };
  }

  Result<bool> matches(const pkghash::Digests& got) const {
    if (!req_.expectedMD5.empty() && !sameDigest(got.md5, req_.expectedMD5))
      return Fail(Error(fmt::format("md5 mismatch: got {} want {}", got.md5, req_.expectedMD5), ErrorCode::Checksum));
    if (!req_.expectedSHA256.empty() && !sameDigest(got.sha256, req_.expectedSHA256))
      return Fail(Error(fmt::format("SHA-256 mismatch: got {} want {}", got.sha256, req_.expectedSHA256),
                        ErrorCode::Checksum));
    return true;
  }
  //! Reads the whole file for its digests.
  Result<bool> verify(int64_t hashTotal) const {
    auto digests = MV_TRY(pkghash::FileDigestsWithProgress(
        req_.dest, !req_.expectedSHA256.empty(),
        [&](int64_t done, int64_t) { report(JobStatus::Verifying, "校验中", done, hashTotal); }));
    return matches(digests);
  }

  //! True when the file already there is the package; a wrong or oversized one is removed.
  Result<bool> keepCached() {
    const int64_t size = fileSize(req_.dest);
    if (size <= 0) return false;
    if (checked_ && (req_.expectedSize <= 0 || size == req_.expectedSize)) {
      report(JobStatus::Verifying, "校验中", 0, size);
      auto ok = verify(req_.expectedSize >= 1 ? req_.expectedSize : size);
      if (ok) {
        (void)RemoveResumeValidator(req_.dest);
        report(JobStatus::Done, "已缓存，跳过下载", size, size);
        return true;
      }
      if (!ok.error().Is(ErrorCode::Checksum)) return Fail(ok.error());
      (void)platform::RemoveFile(req_.dest);
    } else if (req_.expectedSize > 0 && size > req_.expectedSize) {
      (void)platform::RemoveFile(req_.dest);
    }
    return false;
  }

  //! The digest that follows the bytes on disk, so that a finished download needs no second
  //! read; null when nothing is checked or the part already there cannot be read.
  pkghash::StreamDigest* followDigest() {
    if (!checked_) return nullptr;
    // Resuming a file this call has not written (or not all of): its bytes come first.
    if (digest_.Bytes() != fileSize(req_.dest) && !digest_.HashFilePrefix(req_.dest, fileSize(req_.dest)))
      return nullptr;
    return &digest_;
  }

  //! The verdict on a finished transfer; a file with the wrong digest is removed.
  Result<void> accept(int64_t received, pkghash::StreamDigest* follow) {
    report(JobStatus::Verifying, "校验中", 0, received);
    if (checked_) {
      const int64_t onDisk = fileSize(req_.dest);
      Result<bool> ok = true;
      if (follow && digest_.Bytes() == onDisk) {
        ok = matches(digest_.Current());
        report(JobStatus::Verifying, "校验中", onDisk, received >= 1 ? received : onDisk);
      } else {
        ok = verify(received >= 1 ? received : onDisk);
      }
      if (!ok) {
        if (ok.error().Is(ErrorCode::Checksum)) (void)platform::RemoveFile(req_.dest);
        return Fail(ok.error());
      }
    }
    // A whole file has nothing left to resume.
    (void)RemoveResumeValidator(req_.dest);
    report(JobStatus::Done, "下载完成", received, received);
    return {};
  }

  //! The single stream cannot continue a file with holes: it starts again from nothing.
  Result<void> dropSegmentedPart() const {
    MV_TRY(platform::RemoveFile(req_.dest));
    return RemoveRangeRecord(req_.dest);
  }

  //! A segmented download's verdict on the digests it read back from the finished (already
  //! synced) file, or, when that read failed, on a second read of it.
  Result<void> acceptSegmented(const std::optional<pkghash::Digests>& digests) {
    const int64_t size = fileSize(req_.dest);
    report(JobStatus::Verifying, "校验中", digests ? size : 0, size);
    if (checked_) {
      auto ok = digests ? matches(*digests) : verify(size);
      if (!ok) {
        if (ok.error().Is(ErrorCode::Checksum)) (void)dropSegmentedPart();
        return Fail(ok.error());
      }
    }
    MV_TRY(RemoveRangeRecord(req_.dest));
    (void)RemoveResumeValidator(req_.dest);
    report(JobStatus::Done, "下载完成", size, size);
    return {};
  }

  Result<void> giveUp(const std::optional<Error>& last) const {
    std::string message = friendlyNetErr(last ? &*last : nullptr);
    const int64_t now = fileSize(req_.dest);
    report(JobStatus::Error, message, now, req_.expectedSize > 0 ? req_.expectedSize : now);
    if (!last) return Fail(Error(message, ErrorCode::Network));
    return Fail(Error::WithCause(message, *last));
  }

  const PackageRequest& req_;
  const ProgressFunc& progress_;
  const ContinueFunc& canContinue_;
  const DownloadOptions& options_;
  const bool checked_;
  pkghash::StreamDigest digest_;
};

}  // namespace

Result<void> DownloadFile(const PackageRequest& request, const ProgressFunc& progress, const ContinueFunc& canContinue,
                          const DownloadOptions& options) {
  return PackageFetch(request, progress, canContinue, options).Run();
}

}  // namespace mv::fetch
