/*
 * Changes, lists, checks and drops download jobs: jobs holds the states by id, and order gives the
 * sequence in which they are read. Each method works under mu. A change is copied there and
 * emitted as dl:progress afterwards, so a receiver gets the state as that change left it.
 */
#include <optional>

#include "core/service/downloader_service.h"

namespace mv {

void DownloaderService::setJob(const std::string& id, const std::function<void(JobState&)>& change) {
  std::optional<JobState> copy;
  {
    std::lock_guard lock(mu);
    auto it = jobs.find(id);
    if (it == jobs.end()) return;
    change(it->second);
    copy = it->second;
  }
  // Emitted outside mu: a receiver may call straight back into the table.
  if (app) app->Emit("dl:progress", nlohmann::json(*copy));
}

std::vector<JobState> DownloaderService::GetJobStates() {
  std::lock_guard lock(mu);
  std::vector<JobState> out;
  out.reserve(order.size());
  // clearComponentJob leaves the id in order, so an id without a job is passed over here.
  for (const std::string& id : order)
    if (auto it = jobs.find(id); it != jobs.end()) out.push_back(it->second);
  return out;
}

bool DownloaderService::AllDownloadsFinishedOK() {
  std::lock_guard lock(mu);
  if (order.empty()) return false;
  for (const std::string& id : order) {
    auto it = jobs.find(id);
    if (it == jobs.end()) return false;
    const std::string& status = it->second.Status;
    if (status != jobstatus::Done && status != jobstatus::Installed && status != jobstatus::Skipped) return false;
  }
  return true;
}

void DownloaderService::clearComponentJob(const std::string& id) {
  std::lock_guard lock(mu);
  jobs.erase(id);
  autoInstallAfter.erase(id);
}

}  // namespace mv
