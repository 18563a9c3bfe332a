#pragma once
// Follows the service's jobs while a run or an installation goes on: drains the progress
// events, redraws the view, and turns a Ctrl-C into PauseDownloads.
#include <functional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/progress_view.h"
#include "cli/session.h"
#include "cli/speed_meter.h"

namespace mv::cli {

enum class RunGoal {
  Download,            // the run ends with its jobs downloaded ("done")
  DownloadAndInstall,  // the run also installs each job (an upgrade's automatic installation)
};

//! Whether no job of the list is still waiting or working toward goal.
bool RunFinished(const nlohmann::json& jobs, RunGoal goal);
//! Whether a job is downloading, verifying or installing right now.
bool AnyJobWorking(const nlohmann::json& jobs);

class RunWatcher {
 public:
  explicit RunWatcher(Session& session);

  //! Waits for the run started by the caller to finish; with Ctrl-C, pauses it and waits
  //! for the job in hand to stop. Answers the final job list.
  nlohmann::json WaitForRun(RunGoal goal);
  //! Keeps the view going until finished() holds (checked after each wake-up).
  nlohmann::json WaitUntil(const std::function<bool()>& finished);
  //! Whether the job's download was seen complete, so a later failure is its installation's.
  bool ReachedDownloaded(const std::string& id) const { return downloaded_.contains(id); }
  void Finish() { view_.Finish(); }

 private:
  nlohmann::json tick();

  Session& session_;
  ProgressView view_;
  SpeedMeter meter_;
  std::set<std::string> downloaded_;
};

}  // namespace mv::cli
