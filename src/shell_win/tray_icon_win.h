#pragma once
// The notification-area icon: Shell_NotifyIconW with the program's icon and tooltip, a hidden
// top-level window for its messages (a message-only one would miss the TaskbarCreated
// broadcast that asks to add the icon again after Explorer restarts). A left click shows the
// main window; a right click opens the menu "显示主窗口" / "退出", whose picks arrive as
// WM_COMMAND. Made and used on the UI thread, except Show.
#include <windows.h>

#include <functional>

#include "platform/shell_runtime.h"

namespace mv::shellwin {

inline constexpr const wchar_t* kTrayWindowClass = L"MorvelantDownloaderTray";
inline constexpr WPARAM kTrayCommandShow = 1;
inline constexpr WPARAM kTrayCommandQuit = 2;

struct TrayActions {
  std::function<void()> showMainWindow;
  std::function<void()> quit;
  //! Whether the notification area holds the icon, after each attempt to add it.
  std::function<void(bool present)> hostChanged;
};

class TrayIcon final : public platform::ShellTray {
 public:
  explicit TrayIcon(TrayActions actions);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  //! Adds the icon; false when the notification area refused it.
  bool Add();
  void Remove();
  //! ShellTray: adds the icon again (any thread).
  void Show() override;

  struct Impl;

 private:
  Impl* impl_;
};

}  // namespace mv::shellwin
