#include "core/service/parts/job_table.h"

#include <algorithm>

#include "base/path_rules.h"

namespace mv {

JobTable::JobTable(Sink onChange) : onChange_(std::move(onChange)) {}

void JobTable::announce(const std::optional<JobState>& copy) const {
  if (copy && onChange_) onChange_(*copy);
}

void JobTable::Update(const std::string& id, const std::function<void(JobState&)>& change) {
  std::optional<JobState> copy;
  {
    std::lock_guard lock(mu_);
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return;
    change(it->second);
    // Speed and time left describe a transfer under way only.
    if (it->second.Status != JobStatus::Downloading) {
      it->second.BytesPerSecond.reset();
      it->second.SecondsLeft.reset();
    }
    copy = it->second;
  }
  announce(copy);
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
  for (const std::string& id : order_)
    if (auto it = jobs_.find(id); it != jobs_.end()) out.push_back(it->second);
  return out;
}

bool JobTable::AllFinishedOK() const {
  std::lock_guard lock(mu_);
  if (order_.empty()) return false;
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) return false;
    const JobStatus status = it->second.Status;
    if (status != JobStatus::Done && status != JobStatus::Installed && status != JobStatus::Skipped) return false;
  }
  return true;
}

void JobTable::Put(JobState job) {
  std::lock_guard lock(mu_);
  const std::string id = job.ComponentID;
  if (std::find(order_.begin(), order_.end(), id) == order_.end()) order_.push_back(id);
  jobs_[id] = std::move(job);
}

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
  autoInstall_.erase(id);
}

std::vector<std::string> JobTable::WaitingIDs() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> ids;
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it == jobs_.end()) continue;
    const JobStatus s = it->second.Status;
    if (s == JobStatus::Pending || s == JobStatus::Paused || s == JobStatus::Error) ids.push_back(id);
  }
  return ids;
}

void JobTable::RetryFailed() {
  std::lock_guard lock(mu_);
  for (const std::string& id : order_) {
    auto it = jobs_.find(id);
    if (it != jobs_.end() && it->second.Status == JobStatus::Error) {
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
  for (const std::string& id : ids)
    if (!text::TrimSpace(id).empty()) autoInstall_.insert(id);
}

bool JobTable::TakeAutoInstall(const std::string& id) {
  std::lock_guard lock(mu_);
  return autoInstall_.erase(id) > 0;
}

bool JobTable::AutoInstallMarked(const std::string& id) const {
  std::lock_guard lock(mu_);
  return autoInstall_.contains(id);
}

}  // namespace mv
