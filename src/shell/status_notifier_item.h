#pragma once
// The tray icon as a StatusNotifierItem exported with GDBus: the icon, the tooltip, the path
// of the menu, and the host's clicks. The primary click ("Activate") and the middle click
// both run the activate action; the host shows the menu itself. Create and use on the UI
// thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace mv::shell {

struct IconPixmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> argb;  // ARGB32 in network byte order, row after row
};

struct StatusNotifierItemSpec {
  std::string id;
  std::string title;     // also the tooltip
  std::string iconName;  // a theme icon; may be empty when only pixmaps exist
  std::vector<IconPixmap> pixmaps;
  std::string menuPath;  // object path of the com.canonical.dbusmenu menu
  std::function<void()> activate;
};

class StatusNotifierItem {
 public:
  StatusNotifierItem(GDBusConnection* bus, StatusNotifierItemSpec spec);
  ~StatusNotifierItem();
  StatusNotifierItem(const StatusNotifierItem&) = delete;
  StatusNotifierItem& operator=(const StatusNotifierItem&) = delete;

  //! Announces the item to the watcher, now or as soon as the item's bus name is owned.
  void RegisterWithWatcher();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace mv::shell
