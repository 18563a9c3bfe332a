/*
 * Closing and quitting meet in one shared flag: while it is false a close becomes an event for the
 * page, and Quit sets it.
 */
#include "shell_common/shell_controller.h"

namespace mv::shell {

ShellController::ShellController(std::shared_ptr<platform::ShellApp> app, std::shared_ptr<platform::ShellWindow> window,
                                 std::shared_ptr<std::atomic<bool>> allowQuit)
    : app_(std::move(app)), window_(std::move(window)), allowQuit_(std::move(allowQuit)) {}

bool ShellController::AllowClose() {
  if (allowQuit_->load()) return true;
  app_->Emit("app:close-request", "close");
  return false;
}

void ShellController::ShowMainWindow() {
  window_->Show();
  window_->Focus();
}

void ShellController::Quit() {
  // Set before quitting, so a close raised on the way out passes AllowClose.
  allowQuit_->store(true);
  app_->QuitOnUiThread();
}

}  // namespace mv::shell
