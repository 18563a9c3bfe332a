// The download queue's control operations: start, pause, resume, skip and the automatic
// installation marks. The run itself is in download_queue_run.cpp, the planning of a run in
// download_queue_plan.cpp.
#include "core/service/download_queue.h"

#include "core/base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/download/install_order.h"
#include "core/service/downloader_service.h"

namespace mv {

namespace {

// Releases a claimed `running` flag unless the claim is handed over to a started run.
class RunClaim {
 public:
  explicit RunClaim(std::atomic<bool>& running) : running_(running) {
    claimed_ = !running_.exchange(true, std::memory_order_acq_rel);
  }
  ~RunClaim() {
    if (claimed_ && !handedOver_) running_.store(false, std::memory_order_release);
  }
  RunClaim(const RunClaim&) = delete;
  RunClaim& operator=(const RunClaim&) = delete;
  bool claimed() const { return claimed_; }
  void handOver() { handedOver_ = true; }

 private:
  std::atomic<bool>& running_;
  bool claimed_ = false;
  bool handedOver_ = false;
};

}  // namespace

Result<void> DownloaderService::StartDownloads(const std::vector<std::string>& ids) {
  const std::string root = downloadqueue::installRootOf(*this);
  if (pathrules::TrimSpace(root).empty()) return Fail("请先设置安装目录");

  RunClaim claim(running);
  if (!claim.claimed()) return Fail("下载已在进行中");

  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(downloadqueue::runCatalogue(*this));
  const std::vector<std::string> ordered = installorder::sortComponentIDsByDepends(catalogue.get(), ids);
  std::vector<downloadqueue::planned> plan = downloadqueue::planRun(*this, *catalogue, root, ordered);
  if (plan.empty()) return Fail("没有可下载的组件");

  {
    std::lock_guard lock(mu);
    jobs.clear();
    order.clear();
    for (const downloadqueue::planned& p : plan) {
      JobState job;
      job.ComponentID = p.id;
      job.Name = p.name;
      job.Version = p.version;
      job.Total = p.total;
      job.ZipPath = p.zipPath;
      job.TargetDir = p.target;
      job.Status = jobstatus::Pending;
      jobs[p.id] = std::move(job);
      order.push_back(p.id);
    }
  }

  paused.store(false);
  downloadqueue::startRunTask(*this, std::move(catalogue));
  claim.handOver();
  return {};
}

void DownloaderService::PauseDownloads() { paused.store(true); }

Result<void> DownloaderService::ResumeDownloads() {
  paused.store(false);
  if (running.load(std::memory_order_acquire)) return {};

  RunClaim claim(running);
  // Another resume or start claimed the flag between the test above and here: that run
  // carries on, exactly as if it had already been running.
  if (!claim.claimed()) return {};

  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(downloadqueue::runCatalogue(*this));
  const std::vector<std::string> waiting = pendingOrPausedIDs();
  {
    std::lock_guard lock(mu);
    for (const std::string& id : order) {
      auto it = jobs.find(id);
      if (it != jobs.end() && it->second.Status == jobstatus::Error) {
        it->second.Status = jobstatus::Pending;
        it->second.Message = "重试";
      }
    }
  }
  if (waiting.empty()) return Fail("没有待下载项");

  downloadqueue::startRunTask(*this, std::move(catalogue));
  claim.handOver();
  return {};
}

void DownloaderService::SkipComponent(const std::string& id) {
  std::lock_guard lock(mu);
  auto it = jobs.find(id);
  if (it == jobs.end()) return;
  it->second.Status = jobstatus::Skipped;
  it->second.Message = "用户跳过";
  // Emitted under mu, as the job table allows: emitting never calls back into the table.
  if (app) app->Emit("dl:progress", it->second);
}

std::vector<std::string> DownloaderService::pendingOrPausedIDs() {
  std::lock_guard lock(mu);
  std::vector<std::string> ids;
  for (const std::string& id : order) {
    auto it = jobs.find(id);
    if (it == jobs.end()) continue;
    const std::string& s = it->second.Status;
    if (s == jobstatus::Pending || s == jobstatus::Paused || s == jobstatus::Error) ids.push_back(id);
  }
  return ids;
}

void DownloaderService::markAutoInstall(const std::vector<std::string>& ids) {
  std::lock_guard lock(mu);
  for (const std::string& id : ids)
    if (!pathrules::TrimSpace(id).empty()) autoInstallAfter[id] = true;
}

bool DownloaderService::takeAutoInstall(const std::string& id) {
  std::lock_guard lock(mu);
  return autoInstallAfter.erase(id) > 0;
}

void DownloaderService::stopDownloadTask() {
  stopping.store(true);
  std::lock_guard lock(downloadTaskMu);
  if (downloadTask.joinable()) downloadTask.join();
}

}  // namespace mv
