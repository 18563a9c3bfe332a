/*
 * Carries progress events from whichever thread emits them to the thread that waits, through a
 * mutex-guarded queue, and refuses both file dialogs with NotReady.
 */
#include "cli/cli_shell.h"

namespace mv::cli {

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void EventInbox::Push(ProgressEvent event) {
  {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }
  cv_.notify_all();
}

void EventInbox::Nudge() {
  {
    std::lock_guard lock(mu_);
    nudged_ = true;
  }
  cv_.notify_all();
}

std::vector<ProgressEvent> EventInbox::Wait(std::chrono::milliseconds limit) {
  std::unique_lock lock(mu_);
  // The predicate also absorbs spurious wake-ups. A nudge sent before the wait began still ends it
  // at once, since the flag stays set until taken here.
  cv_.wait_for(lock, limit, [&] { return !events_.empty() || nudged_; });
  nudged_ = false;
  return std::exchange(events_, {});
}

void CliShellApp::Emit(std::string_view event, const nlohmann::json& data) {
  // Called under the service's job lock at times: only queue, never call back.
  if (event == "dl:progress") inbox_.Push({data, SteadySeconds()});
}

Result<std::string> CliShellApp::OpenFileDialog(const platform::OpenFileOptions&) {
  return Fail("应用未就绪", ErrorCode::NotReady);
}

Result<std::string> CliShellApp::ChooseFolderDialog(const platform::ChooseFolderOptions&) {
  return Fail("应用未就绪", ErrorCode::NotReady);
}

}  // namespace mv::cli
