// The run's step after a download: a tar.xz or tar.zst package re-packed as a zip.
#include <optional>
#include <string>

#include "core/archive/package_kind.h"
#include "core/log/applog.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"

namespace mv {
namespace {

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

constexpr const char* kConverting = "转换为 zip…";

}  // namespace

Result<void> DownloadQueue::maybeConvertDownloadToZip(const std::string& id) {
  // Read afresh on each call, so switching the option during a run takes effect from the next
  // package.
  if (!parts_.convertDownloadsToZip.load()) return {};
  const std::optional<JobState> job = parts_.jobs.Find(id);
  if (!job) return {};
  // Copied out of the job, so the old path is still there to compare and log once the row points
  // at the zip.
  const std::string zipPath = job->ZipPath;
  if (IsBlank(zipPath)) return {};
  if (!archives::IsConvertibleExt(archives::PackageExt(zipPath))) return {};

  parts_.jobs.Verifying(id, 0, kConverting);
  auto converted = archives::EnsureZipPackage(
      zipPath, [&](int64_t, int64_t, std::string_view message, double percent) {
        // A progress report without text keeps the converting message, so the row does not go
        // blank.
        parts_.jobs.Verifying(id, percent, message.empty() ? std::string_view(kConverting) : message);
      });
  // The row's path is replaced only after success, so a failed conversion leaves that step undone
  // and hands the error to the caller.
  if (!converted) return Fail(converted.error());
  if (!converted->empty() && *converted != zipPath) {
    parts_.jobs.PackageReplaced(id, *converted, "已转换为 zip");
    applog::Infof("converted {} -> {}", zipPath, *converted);
  }
  return {};
}

}  // namespace mv
