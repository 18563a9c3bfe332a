#pragma once
// The job table: one row per component of the current download run, in install order, plus
// the marks of components to install right after their download. Its lock is private; every
// change is announced to the sink after the lock is released, so a receiver may call
// straight back into the table.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/download/job_state.h"

namespace mv {

class JobTable {
 public:
  using Sink = std::function<void(const JobState&)>;
  explicit JobTable(Sink onChange = {});

  //! Edits the job of id and announces a copy; nothing happens when id has no job.
  void Update(const std::string& id, const std::function<void(JobState&)>& change);
  //! A copy of the job of id, if any.
  std::optional<JobState> Find(const std::string& id) const;
  //! Every job, in table order.
  std::vector<JobState> States() const;
  //! True when the table is not empty and every job is done, installed or skipped.
  bool AllFinishedOK() const;

  //! Appends a job (or replaces the one of the same id in place); no announcement.
  void Put(JobState job);
  //! A new run's table: the kept jobs stay first in their order, then fresh ones. No
  //! announcement; the automatic-installation marks are left as they are.
  void Replace(std::vector<JobState> fresh, const std::function<bool(const std::string&)>& keep);
  //! Drops the job of id and its automatic-installation mark; no announcement.
  void Remove(const std::string& id);

  //! Ids of the pending, paused and failed jobs, in table order.
  std::vector<std::string> WaitingIDs() const;
  //! Failed jobs become pending again ("重试").
  void RetryFailed();
  //! Marks the job of id skipped ("用户跳过") and announces it; false when id has no job.
  bool Skip(const std::string& id);

  //! Marks ids (blank ones ignored, others stored as given) for installation after download.
  void MarkAutoInstall(const std::vector<std::string>& ids);
  //! Takes the mark of id; true when it was there.
  bool TakeAutoInstall(const std::string& id);
  bool AutoInstallMarked(const std::string& id) const;

 private:
  void announce(const std::optional<JobState>& copy) const;

  const Sink onChange_;
  mutable std::mutex mu_;
  std::map<std::string, JobState> jobs_;
  std::vector<std::string> order_;
  std::set<std::string> autoInstall_;
};

}  // namespace mv
