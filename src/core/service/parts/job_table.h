#pragma once
// The job table: one row per component of the current download run, in install order, plus
// the marks of components to install right after their download. It is the one writer of a
// row's status: each move of a job's life is a method that sets the status word and the text
// the row shows together, and a move out of a finished row is refused (JobMayMove). Its lock
// is private; every change is announced to the sink after the lock is released, so a
// receiver may call straight back into the table.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/download/job_state.h"

namespace mv {

//! Whether a row may go from one status to another within its run (a new run's rows replace
//! it whatever it holds). Every move is taken but those out of a finished row: an installed
//! one goes on only to another installation of its package, a skipped one nowhere.
constexpr bool JobMayMove(JobStatus from, JobStatus to) {
  switch (from) {
    case JobStatus::Installed:
      return to == JobStatus::Installed || to == JobStatus::Installing;
    case JobStatus::Skipped:
      return to == JobStatus::Skipped;
    default:
      return true;
  }
}

class JobTable {
 public:
  using Sink = std::function<void(const JobState&)>;
  explicit JobTable(Sink onChange = {});

  // The moves of a job's life. Nothing happens when id has no job; a move JobMayMove refuses
  // leaves the row as it is, and the log says so.
  //! Downloading, speed not known yet. With a total the row counts the bytes of another file
  //! (a patch) from 0 against it.
  void StartDownloading(const std::string& id, std::string_view message, std::optional<int64_t> total = {});
  //! A transfer's report: its status (downloading, verifying, or where the transfer ended),
  //! bytes, percent and, while downloading, speed; message "" keeps "下载中" for downloading.
  void Transferred(const std::string& id, JobStatus status, int64_t received, int64_t total, double percent,
                   std::optional<double> bytesPerSecond, std::string_view message);
  //! Checking or converting the downloaded package.
  void Verifying(const std::string& id, double percent, std::string_view message);
  //! Downloaded: 100 % and "下载完成" (a package taken from an offline layout keeps saying so).
  void Done(const std::string& id);
  //! The same for a row that is still done: an installation may have taken it meanwhile.
  void ConfirmDone(const std::string& id);
  //! Downloaded, and its package's path changed (converted to zip).
  void PackageReplaced(const std::string& id, const std::string& zipPath, std::string_view message);
  void Paused(const std::string& id);
  void Failed(const std::string& id, std::string_view message);
  void Installing(const std::string& id, std::string_view message, double percent = 0, int64_t received = 0,
                  std::optional<int64_t> total = {});
  //! Installed; targetDir "" keeps the planned folder.
  void Installed(const std::string& id, std::string_view message, const std::string& targetDir = "");
  //! An installation that failed before it changed anything: the row is downloaded again.
  void InstallFailed(const std::string& id);

  //! Edits the job of id and announces a copy; nothing happens when id has no job. For the
  //! rows' other fields (tests set up rows with it): a status it sets goes through JobMayMove.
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
