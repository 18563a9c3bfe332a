#pragma once
// The tray icon: the program's icon, the tooltip and the two-item menu. Where the desktop has
// no tray host the icon is simply not seen; the program keeps running either way.
#include <functional>
#include <memory>
#include <string>

#include "platform/shell_runtime.h"

namespace mv::shell {

struct TrayActions {
  std::function<void()> showMainWindow;  // "显示主窗口" and the primary click
  std::function<void()> quit;            // "退出"
};

class TrayIcon final : public platform::ShellTray {
 public:
  //! iconPath: a PNG file of the icon. Create on the UI thread.
  TrayIcon(const std::string& iconPath, TrayActions actions);
  ~TrayIcon() override;

  //! Makes the icon visible; callable from any thread.
  void Show() override;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace mv::shell
