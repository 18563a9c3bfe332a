// The download queue's start and resume. The run itself is in download_queue_run.cpp, its
// planning in download_plan.cpp.
#include "core/archive/free_space.h"
#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/service/queue/download_plan.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"

namespace mv {

namespace {

// Gives the run back unless a started run took it over.
class RunBeginning {
 public:
  explicit RunBeginning(DownloadRun& run) : run_(run) {}
  ~RunBeginning() {
    if (!launched_) run_.Abandon();
  }
  RunBeginning(const RunBeginning&) = delete;
  RunBeginning& operator=(const RunBeginning&) = delete;
  void launched() { launched_ = true; }

 private:
  DownloadRun& run_;
  bool launched_ = false;
};

}  // namespace

Result<void> DownloadQueue::Start(const std::vector<std::string>& ids, ComponentWork work, bool installAfter) {
  const std::string root = parts_.Root();
  if (text::TrimSpace(root).empty()) return Fail::NoRoot("请先设置安装目录");

  if (!run_.TryBegin()) return Fail::Busy("下载已在进行中");
  RunBeginning beginning(run_);

  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  const std::vector<std::string> ordered = componentrules::sortComponentIDsByDepends(catalogue.get(), ids);
  std::vector<downloadqueue::planned> plan = downloadqueue::planRun(installation_, *catalogue, root, ordered);
  if (plan.empty()) return Fail("没有可下载的组件");
  MV_TRY(archives::EnsureFreeSpace(downloadqueue::cacheDir(root),
                                   downloadqueue::spaceNeeded(plan, parts_.convertDownloadsToZip.load()), "本次下载"));

  std::vector<std::string> plannedIDs;
  for (const downloadqueue::planned& p : plan) plannedIDs.push_back(p.id);
  // A package being installed or a tree being removed is never touched by the new run.
  std::vector<ComponentClaims::Claim> held = MV_TRY(parts_.claims.TakeAll(plannedIDs, work));
  if (installAfter) parts_.jobs.MarkAutoInstall(ids);

  std::vector<JobState> fresh;
  for (const downloadqueue::planned& p : plan) {
    JobState job;
    job.ComponentID = p.id;
    job.Name = p.name;
    job.Version = p.version;
    job.Total = p.total;
    job.ZipPath = p.zipPath;
    job.TargetDir = p.target;
    job.IdePlugin = componentrules::isIDEPlugin(catalogue->ComponentByID(p.id), p.id);
    fresh.push_back(std::move(job));
  }
  // An installation in progress keeps its row: the page follows it to the end.
  parts_.jobs.Replace(std::move(fresh),
                [this](const std::string& id) { return parts_.claims.HeldFor(id) == ComponentWork::Installing; });

  launch(std::move(catalogue), work, std::move(held));
  beginning.launched();
  return {};
}

Result<void> DownloadQueue::Resume() {
  // Where a pass will retry what failed, its rows read "重试" before the answer: a caller
  // polling right after it never takes the old failure for the outcome of the resume.
  switch (run_.Resume()) {
    case DownloadRun::Resumed::CarriesOn:
      return {};
    case DownloadRun::Resumed::PassAgain:
      parts_.jobs.RetryFailed();
      return {};
    case DownloadRun::Resumed::Idle:
      break;
  }
  // Another resume or start began a run since: it carries on as if it had been running.
  if (!run_.TryBegin()) return {};
  RunBeginning beginning(run_);

  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  if (parts_.jobs.WaitingIDs().empty()) return Fail("没有待下载项");
  parts_.jobs.RetryFailed();
  launch(std::move(catalogue), ComponentWork::Downloading, {});
  beginning.launched();
  return {};
}

}  // namespace mv
