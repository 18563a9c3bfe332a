#include "shell_common/tray_aware_window.h"

namespace mv::shell {

TrayAwareWindow::TrayAwareWindow(std::shared_ptr<platform::ShellWindow> window) : window_(std::move(window)) {}

void TrayAwareWindow::Show() {
  {
    std::lock_guard lock(mu_);
    hiddenInTray_ = false;
  }
  window_->Show();
}

void TrayAwareWindow::Hide() {
  bool intoTray = false;
  {
    std::lock_guard lock(mu_);
    intoTray = hostPresent_;
    if (intoTray) hiddenInTray_ = true;
  }
  // A hidden window with no tray icon could only come back through a second start.
  if (intoTray)
    window_->Hide();
  else
    window_->Minimise();
}

void TrayAwareWindow::Focus() { window_->Focus(); }

void TrayAwareWindow::Minimise() { window_->Minimise(); }

void TrayAwareWindow::SetTrayHostPresent(bool present) {
  bool bringBack = false;
  {
    std::lock_guard lock(mu_);
    hostPresent_ = present;
    bringBack = !present && hiddenInTray_;
    if (bringBack) hiddenInTray_ = false;
  }
  // The icon that held the window is gone: leave the window where a task bar can reach it.
  if (bringBack) {
    window_->Show();
    window_->Minimise();
  }
}

}  // namespace mv::shell
