#pragma once
// The desktop program's lifetime rules, apart from the toolkit: the close hook, the show
// action, the tray's two items and the quit path. Callable from any thread; the window and
// application handles marshal to the UI thread themselves.
#include <atomic>
#include <memory>

#include "platform/shell_runtime.h"

namespace mv::shell {

class ShellController {
 public:
  ShellController(std::shared_ptr<platform::ShellApp> app, std::shared_ptr<platform::ShellWindow> window,
                  std::shared_ptr<std::atomic<bool>> allowQuit);

  //! The window is about to close: true lets it close (quitting), false cancels the close
  //! after asking the page with "app:close-request".
  bool AllowClose();
  //! Tray item "显示主窗口", tray click and a second start: show, then focus.
  void ShowMainWindow();
  //! Tray item "退出" (and QuitApp's path): no close prompt, the event loop ends.
  void Quit();

  const std::shared_ptr<std::atomic<bool>>& AllowQuitFlag() const { return allowQuit_; }

 private:
  std::shared_ptr<platform::ShellApp> app_;
  std::shared_ptr<platform::ShellWindow> window_;
  std::shared_ptr<std::atomic<bool>> allowQuit_;
};

}  // namespace mv::shell
