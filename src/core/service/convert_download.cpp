/*
 * Repacks a job's package as a zip when the switch is on, then points the job at the new file. The
 * job table is read under the lock, the conversion runs without it, and progress and result go
 * back through setJob.
 */
#include <string>

#include "core/archive/package_kind.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"

namespace mv {
namespace {

bool IsBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n\v\f") == std::string::npos; }

constexpr const char* kConverting = "转换为 zip…";

}  // namespace

void DownloaderService::SetConvertDownloadsToZip(bool on) {
  convertDownloadsToZip.store(on);
  applog::Infof("convert downloads to zip = {}", on);
}

bool DownloaderService::GetConvertDownloadsToZip() const { return convertDownloadsToZip.load(); }

Result<void> DownloaderService::maybeConvertDownloadToZip(const std::string& id) {
  // Read once per call: switching it off later does not stop a conversion under way. This and the
  // other early returns report success, since having nothing to convert is no error.
  if (!convertDownloadsToZip.load()) return {};
  std::string zipPath;
  {
    // The path is copied out so that mu is free again before the conversion, which would otherwise
    // block the job table while it runs.
    std::lock_guard lock(mu);
    auto it = jobs.find(id);
    if (it == jobs.end()) return {};
    zipPath = it->second.ZipPath;
  }
  if (IsBlank(zipPath)) return {};
  if (!archivex::IsConvertibleExt(archivex::PackageExt(zipPath))) return {};

  setJob(id, [](JobState& s) {
    s.Status = jobstatus::Verifying;
    s.Percent = 0;
    s.Message = kConverting;
  });
  auto converted = archivex::EnsureZipPackage(
      zipPath, [&](int64_t, int64_t, std::string_view message, double percent) {
        setJob(id, [&](JobState& s) {
          s.Status = jobstatus::Verifying;
          s.Percent = percent;
          s.Message = message.empty() ? std::string(kConverting) : std::string(message);
        });
      });
  // The job's ZipPath is untouched at this point, so after a failure it still names the original
  // package.
  if (!converted) return std::unexpected(converted.error());
  // An empty or unchanged path means there is no new file to record, so the job keeps its path.
  if (!converted->empty() && *converted != zipPath) {
    setJob(id, [&](JobState& s) {
      s.ZipPath = *converted;
      s.Message = "已转换为 zip";
    });
    applog::Infof("converted {} -> {}", zipPath, *converted);
  }
  return {};
}

}  // namespace mv
