#include "core/download/fetch_download.h"

#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "core/download/fetch_attempt.h"
#include "core/download/fetch_client.h"
#include "core/download/fetch_errors.h"
#include "core/download/job_state.h"
#include "core/download/pkghash.h"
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

}  // namespace

Result<void> DownloadFile(const std::string& url, const std::string& dest, int64_t expectedSize,
                         const std::string& expectedMD5, const ProgressFunc& progress,
                         const ContinueFunc& canContinue, const std::string& componentID,
                         const DownloadOptions& options) {
  auto report = [&](JobStatus status, std::string_view message, int64_t received, int64_t total) {
    if (!progress) return;
    progress(Progress{componentID, status, received, total, std::string(message),
                      ProgressPercent(received, total, status == JobStatus::Done)});
  };
  auto mayContinue = [&] { return !canContinue || canContinue(); };
  const std::string& expectedSHA256 = options.expectedSHA256;
  const bool checked = !expectedMD5.empty() || !expectedSHA256.empty();
  auto matches = [&](const pkghash::Digests& got) -> Result<bool> {
    if (!expectedMD5.empty() && !sameDigest(got.md5, expectedMD5))
      return Fail(Error(fmt::format("md5 mismatch: got {} want {}", got.md5, expectedMD5), ErrorCode::Checksum));
    if (!expectedSHA256.empty() && !sameDigest(got.sha256, expectedSHA256))
      return Fail(Error(fmt::format("SHA-256 mismatch: got {} want {}", got.sha256, expectedSHA256),
                        ErrorCode::Checksum));
    return true;
  };
  auto verify = [&](int64_t hashTotal) -> Result<bool> {
    auto digests = MV_TRY(pkghash::FileDigestsWithProgress(
        dest, !expectedSHA256.empty(),
        [&](int64_t done, int64_t) { report(JobStatus::Verifying, "校验中", done, hashTotal); }));
    return matches(digests);
  };

  if (std::string parent = platform::SplitLast(dest).first; !parent.empty()) MV_TRY(platform::EnsureFolder(parent));

  if (int64_t size = fileSize(dest); size > 0) {
    if (checked && (expectedSize <= 0 || size == expectedSize)) {
      report(JobStatus::Verifying, "校验中", 0, size);
      auto ok = verify(expectedSize >= 1 ? expectedSize : size);
      if (ok) {
        report(JobStatus::Done, "已缓存，跳过下载", size, size);
        return {};
      }
      if (!ok.error().Is(ErrorCode::Checksum)) return Fail(ok.error());
      (void)platform::RemoveFile(dest);
    } else if (expectedSize > 0 && size > expectedSize) {
      (void)platform::RemoveFile(dest);
    }
  }

  auto client = MV_TRY(newDownloadClient());
  // Follows the bytes on disk, so that a finished download needs no second read.
  pkghash::StreamDigest digest(!expectedSHA256.empty());
  std::optional<Error> last;
  bool restartedFromZero = false;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    if (!mayContinue()) {
      report(JobStatus::Paused, "已暂停", fileSize(dest), expectedSize);
      return Fail(Error("paused", ErrorCode::Cancelled));
    }
    pkghash::StreamDigest* follow = checked ? &digest : nullptr;
    if (follow && digest.Bytes() != fileSize(dest)) {
      // Resuming a file this call has not written (or not all of): its bytes come first.
      if (!digest.HashFilePrefix(dest, fileSize(dest))) follow = nullptr;
    }
    auto out = downloadAttempt(*client, url, dest, expectedSize, report, mayContinue, options.stallTimeout, follow);
    if (!out.error) {
      report(JobStatus::Verifying, "校验中", 0, out.received);
      if (checked) {
        int64_t onDisk = fileSize(dest);
        Result<bool> ok = true;
        if (follow && digest.Bytes() == onDisk) {
          ok = matches(digest.Current());
          report(JobStatus::Verifying, "校验中", onDisk, out.received >= 1 ? out.received : onDisk);
        } else {
          ok = verify(out.received >= 1 ? out.received : onDisk);
        }
        if (!ok) {
          if (ok.error().Is(ErrorCode::Checksum)) (void)platform::RemoveFile(dest);
          return Fail(ok.error());
        }
      }
      report(JobStatus::Done, "下载完成", out.received, out.received);
      return {};
    }
    if (out.rangeMismatch && !restartedFromZero) {
      // The server cannot continue this file: start it again once, from nothing.
      restartedFromZero = true;
      (void)platform::RemoveFile(dest);
      --attempt;
      continue;
    }
    if (IsPausedError(*out.error)) {
      report(JobStatus::Paused, "已暂停", fileSize(dest), out.total);
      return Fail(*out.error);
    }
    last = std::move(out.error);
    if (!isTransientNetErr(&*last) || attempt == kMaxAttempts) break;
    int64_t now = fileSize(dest);
    int64_t total = expectedSize > 0 ? expectedSize : out.total > 0 ? out.total : now;
    report(JobStatus::Downloading, fmt::format("连接中断，断点续传 {}/{}…", attempt, kMaxAttempts), now, total);
    waitUnlessPaused(options.retryDelayUnit * attempt, mayContinue);
  }

  std::string message = friendlyNetErr(last ? &*last : nullptr);
  int64_t now = fileSize(dest);
  report(JobStatus::Error, message, now, expectedSize > 0 ? expectedSize : now);
  if (!last) return Fail(Error(message, ErrorCode::Network));
  return Fail(Error::WithCause(message, *last));
}

}  // namespace mv::fetch
