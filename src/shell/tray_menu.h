#pragma once
// The tray's menu, exported on the session bus with libdbusmenu-glib (com.canonical.dbusmenu,
// what status-notifier hosts read). Create and use on the UI thread; actions run there.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mv::shell {

struct TrayMenuItem {
  std::string label;
  std::function<void()> action;
};

class TrayMenu {
 public:
  TrayMenu(const std::string& objectPath, std::vector<TrayMenuItem> items);
  ~TrayMenu();
  TrayMenu(const TrayMenu&) = delete;
  TrayMenu& operator=(const TrayMenu&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mv::shell
