/*
 * Follows a run by repeating one tick: wait for progress events, feed them to the speed meter,
 * fetch the full job list from the service and redraw. The events supply speeds and the set of
 * downloaded jobs, while the end of a run is judged from the fetched list. A stop request is
 * turned into one pause call, after which the loop waits for working jobs to stop.
 */
#include "cli/run_watch.h"

#include <chrono>

#include "cli/job_record.h"

namespace mv::cli {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(200);

}  // namespace

bool RunFinished(const nlohmann::json& jobs, RunGoal goal) {
  for (const auto& job : jobs) {
    if (StatusIn(job, {JobStatus::Pending, JobStatus::Downloading, JobStatus::Verifying, JobStatus::Installing})) return false;
    // A downloaded job of an upgrade is installed next by the run itself.
    if (goal == RunGoal::DownloadAndInstall && StatusIn(job, {JobStatus::Done})) return false;
  }
  return true;
}

bool AnyJobWorking(const nlohmann::json& jobs) {
  for (const auto& job : jobs)
    if (StatusIn(job, {JobStatus::Downloading, JobStatus::Verifying, JobStatus::Installing})) return true;
  return false;
}

RunWatcher::RunWatcher(Session& session)
    : session_(session), view_(session.progressOut, IsLiveTerminal(session.progressOut)) {}

nlohmann::json RunWatcher::tick() {
  for (const ProgressEvent& e : session_.inbox.Wait(kRedrawEvery)) {
    meter_.Observe(e.job, e.at);
    // The later states count too, so a job first seen while installing is still recorded as
    // downloaded.
    if (StatusIn(e.job, {JobStatus::Done, JobStatus::Installing, JobStatus::Installed})) downloaded_.insert(e.job.value("component_id", ""));
  }
  auto jobs = session_.Call("GetJobStates");
  nlohmann::json list = jobs && jobs->is_array() ? *jobs : nlohmann::json::array();
  view_.Update(list, meter_);
  return list;
}

nlohmann::json RunWatcher::WaitForRun(RunGoal goal) {
  bool pauseAsked = false;
  for (;;) {
    nlohmann::json jobs = tick();
    if (session_.interrupted.load() && !pauseAsked) {
      // The fetch keeps its partial file; the next run resumes it.
      (void)session_.Call("PauseDownloads");
      pauseAsked = true;
      // The list in hand predates the pause, so a fresh one is fetched before judging.
      continue;
    }
    // After a pause, jobs still queued no longer hold up the return; only those at work do.
    if (pauseAsked ? !AnyJobWorking(jobs) : RunFinished(jobs, goal)) return jobs;
  }
}

nlohmann::json RunWatcher::WaitUntil(const std::function<bool()>& finished) {
  for (;;) {
    nlohmann::json jobs = tick();
    // One more tick picks up the state that made finished() true, for both the screen and the
    // answer.
    if (finished()) return tick();
  }
}

}  // namespace mv::cli
