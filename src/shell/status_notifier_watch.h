#pragma once
// Follows the desktop's tray on the session bus: whether a StatusNotifier watcher owns its
// name, and whether a tray host has registered with it. Create and destroy on the UI thread;
// the callbacks run there.
#include <functional>
#include <memory>

typedef struct _GDBusConnection GDBusConnection;

namespace mv::shell {

struct StatusNotifierWatchCallbacks {
  //! A watcher took the name (also at start): items must register with it again.
  std::function<void()> watcherAppeared;
  //! Whether a host shows tray items; called at the first answer and on every change.
  std::function<void(bool present)> hostChanged;
};

class StatusNotifierWatch {
 public:
  StatusNotifierWatch(GDBusConnection* bus, StatusNotifierWatchCallbacks callbacks);
  ~StatusNotifierWatch();
  StatusNotifierWatch(const StatusNotifierWatch&) = delete;
  StatusNotifierWatch& operator=(const StatusNotifierWatch&) = delete;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

inline constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
inline constexpr const char* kWatcherInterface = "org.kde.StatusNotifierWatcher";

}  // namespace mv::shell
