#pragma once
// The tray icon: the program's icon, the tooltip, the two-item menu and the primary click,
// served as a StatusNotifierItem on the session bus. It follows whether the desktop has a
// tray host and says so; where there is none (or no session bus) the icon is not seen and
// the program keeps running either way.
#include <functional>
#include <memory>
#include <string_view>

#include "platform/shell_runtime.h"

namespace mv::shell {

struct TrayActions {
  std::function<void()> showMainWindow;  // "显示主窗口" and the primary click
  std::function<void()> quit;            // "退出"
  std::function<void(bool present)> hostChanged;  // a tray host appeared or went away
};

class TrayIcon final : public platform::ShellTray {
 public:
  //! iconPng: the icon as PNG bytes. Create on the UI thread; actions run there.
  TrayIcon(std::string_view iconPng, TrayActions actions);
  ~TrayIcon() override;

  //! The item stays registered for the whole run; callable from any thread.
  void Show() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace mv::shell
