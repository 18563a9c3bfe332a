// The download operations: start, pause, resume and skip through the queue, the job table's
// reads, and the option to convert downloads to zip.
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"

namespace mv {

std::vector<JobState> DownloaderService::GetJobStates() { return parts_->jobs.States(); }

bool DownloaderService::AllDownloadsFinishedOK() { return parts_->jobs.AllFinishedOK(); }

Result<void> DownloaderService::StartDownloads(const std::vector<std::string>& ids) {
  return queue_->Start(ids, ComponentWork::Downloading, false);
}

void DownloaderService::PauseDownloads() { queue_->Pause(); }

Result<void> DownloaderService::ResumeDownloads() { return queue_->Resume(); }

void DownloaderService::SkipComponent(const std::string& id) { parts_->jobs.Skip(id); }

void DownloaderService::SetConvertDownloadsToZip(bool on) {
  parts_->convertDownloadsToZip.store(on);
  applog::Infof("convert downloads to zip = {}", on);
}

bool DownloaderService::GetConvertDownloadsToZip() const { return parts_->convertDownloadsToZip.load(); }

}  // namespace mv
