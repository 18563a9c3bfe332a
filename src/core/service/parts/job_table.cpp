/*
 * Keeps the state of each job in jobs_, the display order in order_ and the auto-install marks in
 * autoInstall_, all under mu_. The progress methods are small edits passed to Update, which checks
 * the status change, stores the result and then hands a copy to the sink. Skip writes directly but
 * also tells the sink; Put, Replace, Remove and RetryFailed change the table without calling it.
 */
#include "core/service/parts/job_table.h"

#include <algorithm>

#include "base/path_rules.h"
#include "core/download/layout_package.h"
#include "core/download/transfer_rate.h"
#include "core/log/applog.h"

namespace mv {

JobTable::JobTable(Sink onChange) : onChange_(std::move(onChange)) {}

// Call without mu_ held: the sink may then read the table again without deadlock.
void JobTable::announce(const std::optional<JobState>& copy) const {
  if (copy && onChange_) onChange_(*copy);
}

// An unknown id is ignored. The change function runs with mu_ held, so it must not call the
// table's methods.
void JobTable::Update(const std::string& id, const std::function<void(JobState&)>& change) {
  std::optional<JobState> copy;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    // Edited as a copy, so a refused status change drops the whole edit, message and counters
    // included.
    JobState changed = it->second;
    change(changed);
    if (!JobMayMove(it->second.Status, changed.Status)) {
      applog::Errorf("job {}: {} -> {} refused", id, JobStatusText(it->second.Status), JobStatusText(changed.Status));
      return;
    }
    // Speed and time left describe a transfer under way only.
    if (changed.Status != JobStatus::Downloading) {
      changed.BytesPerSecond.reset();
      changed.SecondsLeft.reset();
    }
    it->second = std::move(changed);
    copy = it->second;
  }
  announce(copy);
}

void JobTable::StartDownloading(const std::string& id, std::string_view message, std::optional<int64_t> total) {
  Update(id, [&](JobState& j) {
    j.Status = JobStatus::Downloading;
    j.Message = message;
    // No total leaves Received and Total alone, as for a transfer that goes on. A total of 0
    // resets Received but keeps the earlier Total; 500 sets Received to 0 and Total to 500.
    if (total) {
      j.Received = 0;
      if (*total > 0) j.Total = *total;
    }
    j.BytesPerSecond.reset();
    j.SecondsLeft.reset();
  });
}

void JobTable::Transferred(const std::string& id, JobStatus status, int64_t received, int64_t total, double percent,
                           std::optional<double> bytesPerSecond, std::string_view message) {
  Update(id, [&](JobState& j) {
    j.Status = status;
    j.Received = received;
    if (total > 0) j.Total = total;
    j.BytesPerSecond = bytesPerSecond;
    // Uses j.Total rather than the argument, so a call with total 0 still reckons with a size
    // learned earlier; the line setting Total must stay above. Update clears speed and time left
    // again unless the status is Downloading.
    j.SecondsLeft = TransferRate::SecondsLeft(received, j.Total, bytesPerSecond);
    j.Percent = percent;
    if (!message.empty())
      j.Message = message;
    else if (status == JobStatus::Downloading)
      j.Message = "下载中";
  });
}

void JobTable::Verifying(const std::string& id, double percent, std::string_view message) {
  Update(id, [&](JobState& j) {
    j.Status = JobStatus::Verifying;
    j.Percent = percent;
    j.Message = message;
  });
}

namespace {
void markDone(JobState& j) {
  j.Status = JobStatus::Done;
  j.Percent = 100;
  // A job already showing kTakenMessage keeps it instead of the general text.
  if (j.Message != layoutpackage::kTakenMessage) j.Message = "下载完成";
}
}  // namespace

void JobTable::Done(const std::string& id) { Update(id, markDone); }

void JobTable::ConfirmDone(const std::string& id) {
  Update(id, [](JobState& j) {
    // Refreshes a job that is Done; one in another state, such as Installed, is not pulled back.
    if (j.Status == JobStatus::Done) markDone(j);
  });
}

// Leaves the status alone; only the path and message change.
void JobTable::PackageReplaced(const std::string& id, const std::string& zipPath, std::string_view message) {
  Update(id, [&](JobState& j) {
    j.ZipPath = zipPath;
    j.Message = message;
  });
}

void JobTable::Paused(const std::string& id) {
  Update(id, [](JobState& j) {
    j.Status = JobStatus::Paused;
    j.Message = "已暂停";
  });
}

void JobTable::Failed(const std::string& id, std::string_view message) {
  Update(id, [&](JobState& j) {
    j.Status = JobStatus::Error;
    j.Message = message;
  });
}

void JobTable::Installing(const std::string& id, std::string_view message, double percent, int64_t received,
                          std::optional<int64_t> total) {
  Update(id, [&](JobState& j) {
    j.Status = JobStatus::Installing;
    j.Percent = percent;
    j.Received = received;
    if (total && *total > 0) j.Total = *total;
    j.Message = message;
  });
}

void JobTable::Installed(const std::string& id, std::string_view message, const std::string& targetDir) {
  Update(id, [&](JobState& j) {
    j.Status = JobStatus::Installed;
    j.Percent = 100;
    j.Message = message;
    // An empty targetDir keeps the folder set earlier.
    if (!targetDir.empty()) j.TargetDir = targetDir;
  });
}

void JobTable::InstallFailed(const std::string& id) {
  Update(id, [](JobState& j) {
    // Returns to Done, not Error, so WaitingIDs and RetryFailed pass the job by.
    j.Status = JobStatus::Done;
    j.Message = "安装失败";
  });
}

std::optional<JobState> JobTable::Find(const std::string& id) const {
  std::lock_guard lock(mu_);
  auto it = jobs_.find(id);
  if (it == jobs_.end()) return std::nullopt;
  return it->second;
}

std::vector<JobState> JobTable::States() const {
  std::lock_guard lock(mu_);
  std::vector<JobState> out;
  out.reserve(order_.size());
  // Remove leaves the id in order_, so an id may have no job here and is passed over.
  for (const std::string& id : order_)
    if (auto it = jobs_.find(id); it != jobs_.end()) out.push_back(it->second);
  return out;
}

bool JobTable::AllFinishedOK() const {
  std::lock_guard lock(mu_);
  // An empty table has finished nothing, so the answer is false.
  if (order_.empty()) return false;
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    const JobStatus status = it->second.Status;
    // Skipped counts as finished; a single Paused or Error job makes the answer false.
    if (status != JobStatus::Done && status != JobStatus::Installed && status != JobStatus::Skipped) return false;
  }
  return true;
}

void JobTable::Put(JobState job) {
  std::lock_guard lock(mu_);
  const std::string id = job.ComponentID;
  // A known id keeps its place in the order while its state is replaced.
  if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
  jobs_[id] = std::move(job);
}

// Kept jobs come first, in their old order and state, then the fresh ones. With order a, b, c,
// keep true for b and fresh c, b, d, the result is b, c, d, with b's old state. A null keep keeps
// nothing. keep runs under mu_ and must not call the table.
void JobTable::Replace(std::vector<JobState> fresh, const std::function<bool(const std::string&)>& keep) {
  std::lock_guard lock(mu_);
  std::map<std::string, JobState> jobs;
  std::vector<std::string> order;
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it == jobs_.end() || !keep || !keep(id)) continue;
    jobs.emplace(id, std::move(it->second));
    order.push_back(id);
  }
  for (JobState& job : fresh) {
    const std::string id = job.ComponentID;
    if (jobs.contains(id)) continue;
    jobs.emplace(id, std::move(job));
    order.push_back(id);
  }
  jobs_ = std::move(jobs);
  order_ = std::move(order);
}

void JobTable::Remove(const std::string& id) {
  std::lock_guard lock(mu_);
  jobs_.erase(id);
  // The mark goes too, so a later job with this id does not inherit it.
  autoInstall_.erase(id);
}

std::vector<std::string> JobTable::WaitingIDs() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) continue;
    const JobStatus s = it->second.Status;
    // What a new run can take up, in table order; finished, skipped and active jobs are left out.
    if (s == JobStatus::Pending || s == JobStatus::Paused || s == JobStatus::Error) ids.push_back(id);
  }
  return ids;
}

void JobTable::RetryFailed() {
  std::lock_guard lock(mu_);
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it != jobs_.end() && it->second.Status == JobStatus::Error) {
      // Set directly, without the JobMayMove check that Update makes.
      it->second.Status = JobStatus::Pending;
      it->second.BytesPerSecond.reset();
      it->second.SecondsLeft.reset();
      it->second.Message = "重试";
    }
  }
}

bool JobTable::Skip(const std::string& id) {
  std::optional<JobState> copy;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    // Also bypasses JobMayMove, so a skip takes effect from whatever state the job is in. False is
    // returned only for an unknown id.
    it->second.Status = JobStatus::Skipped;
    it->second.BytesPerSecond.reset();
    it->second.SecondsLeft.reset();
    it->second.Message = "用户跳过";
    copy = it->second;
  }
  announce(copy);
  return true;
}

void JobTable::MarkAutoInstall(const std::vector<std::string>& ids) {
  std::lock_guard lock(mu_);
  // Trimming only tests for blank ids; the mark is stored under the id as given, and no job need
  // exist for it.
  for (const std::string& id : ids)
    if (!text::TrimSpace(id).empty()) autoInstall_.insert(id);
}

bool JobTable::TakeAutoInstall(const std::string& id) {
  std::lock_guard lock(mu_);
  // Tests and clears in one step, so of two callers only one gets the mark; AutoInstallMarked
  // looks without clearing.
  return autoInstall_.erase(id) > 0;
}

bool JobTable::AutoInstallMarked(const std::string& id) const {
  std::lock_guard lock(mu_);
  return autoInstall_.contains(id);
}

}  // namespace mv
