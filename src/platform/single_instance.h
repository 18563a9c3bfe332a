#pragma once
// One instance per user session. The first start owns a per-user endpoint; a later start
// asks the owner to show its window and exits. A request that arrives before the show action
// is registered is served once at registration; several such requests collapse into one.
#include <functional>
#include <memory>
#include <string>

namespace mv::singleinst {

using ReleaseAction = std::function<void()>;
using ShowAction = std::function<void()>;

class ShowRequests;

//! One guard on one endpoint folder. The process-wide functions below use one Guard on the
//! user's default folder; tests make their own on a temporary folder.
class Guard {
 public:
  explicit Guard(std::string endpointDir);
  ~Guard();
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

  //! (release, true) for the first instance, also when the guard cannot be built (the
  //! program then runs unguarded); (do-nothing, false) when another instance holds it. The
  //! release action may be called any number of times, but not from the show action.
  std::pair<ReleaseAction, bool> TryAcquire();
  //! Asks the owner to show its window; silent when no owner can be reached.
  void SignalExisting();
  //! Registers the show action (called on the watcher thread); serves a pending request now.
  void WatchShowRequests(ShowAction action);

  //! The endpoint's socket path inside endpointDir.
  std::string SocketPath() const;
  //! Show requests accepted so far (diagnostics and tests).
  size_t RequestsReceived() const;

 private:
  struct State;
  std::shared_ptr<ShowRequests> shows_;  // shared with the state's watcher thread
  std::shared_ptr<State> state_;
};

//! The per-user endpoint folder: $XDG_RUNTIME_DIR when it is a folder only the user can
//! enter, else the private folder "morvelant-downloader" in the user's cache folder
//! ($XDG_CACHE_HOME, else ~/.cache), created when absent. Never a folder in a place other
//! users can write to. Empty only when the user's own home cannot hold it.
std::string DefaultEndpointDir();

std::pair<ReleaseAction, bool> TryAcquire();
void SignalExisting();
void WatchShowRequests(ShowAction action);

}  // namespace mv::singleinst
