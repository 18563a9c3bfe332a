// The guard is a named mutex in the logon session's local namespace ("Local\"), so each user
// session has its own; a named auto-reset event beside it carries show requests. The mutex
// is never owned: its existence, held by the first instance's open handle, is the guard.
#include "platform/single_instance.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/show_requests.h"
#include "platform/win/wide_text.h"

namespace mv::singleinst {
namespace {

constexpr const char* kMutexName = "Local\\Morvelant_DownloaderDev_SingleInstance";
constexpr const char* kEventSuffix = "_Show";

}  // namespace

struct Guard::State {
  std::string dir;
  std::shared_ptr<ShowRequests> shows;
  std::mutex mu;  // guards mutex, event, watcher
  HANDLE mutex = nullptr;
  HANDLE event = nullptr;
  HANDLE stop = nullptr;  // set by release so that the watcher's wait ends
  std::thread watcher;

  std::string mutexName() const {
    // The default guard uses the fixed names; a guard on another endpoint (tests) adds it.
    if (dir.empty()) return kMutexName;
    std::string suffix;
    for (char c : dir) suffix += (c == '\\' || c == '/' || c == ':') ? '_' : c;
    return std::string(kMutexName) + "_" + suffix;
  }
  std::string eventName() const { return mutexName() + kEventSuffix; }

  void waitShowLoop(HANDLE showEvent, HANDLE stopEvent) {
    const HANDLE handles[] = {stopEvent, showEvent};
    for (;;) {
      DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (got != WAIT_OBJECT_0 + 1) return;
      shows->dispatchShow();
    }
  }

  void release() {
    std::thread ending;
    HANDLE m, e, s;
    {
      std::lock_guard lock(mu);
      m = std::exchange(mutex, nullptr);
      e = std::exchange(event, nullptr);
      s = std::exchange(stop, nullptr);
      ending = std::move(watcher);
    }
    if (s) ::SetEvent(s);
    if (ending.joinable() && ending.get_id() != std::this_thread::get_id()) ending.join();
    else if (ending.joinable()) ending.detach();
    if (e) ::CloseHandle(e);
    if (s) ::CloseHandle(s);
    if (m) ::CloseHandle(m);
  }
};

Guard::Guard(std::string endpointDir) : shows_(std::make_shared<ShowRequests>()), state_(std::make_shared<State>()) {
  state_->dir = std::move(endpointDir);
  state_->shows = shows_;
}

Guard::~Guard() { state_->release(); }

std::string Guard::SocketPath() const { return state_->mutexName(); }

std::pair<ReleaseAction, bool> Guard::TryAcquire() {
  const std::wstring name = mv::platform::win::Widen(state_->mutexName());
  HANDLE m = ::CreateMutexW(nullptr, FALSE, name.c_str());
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    if (m) ::CloseHandle(m);
    return {[] {}, false};
  }
  if (!m) return {[] {}, true};  // run unguarded rather than refuse to start
  HANDLE e = ::CreateEventW(nullptr, FALSE, FALSE, mv::platform::win::Widen(state_->eventName()).c_str());
  HANDLE s = e ? ::CreateEventW(nullptr, TRUE, FALSE, nullptr) : nullptr;
  {
    std::lock_guard lock(state_->mu);
    state_->mutex = m;
    state_->event = e;
    state_->stop = s;
    if (e && s) state_->watcher = std::thread([state = state_, e, s] { state->waitShowLoop(e, s); });
  }
  std::weak_ptr<State> weak = state_;
  return {[weak] {
            if (auto s = weak.lock()) s->release();
          },
          true};
}

void Guard::SignalExisting() {
  HANDLE e = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, mv::platform::win::Widen(state_->eventName()).c_str());
  if (!e) return;
  ::SetEvent(e);
  ::CloseHandle(e);
}

std::string DefaultEndpointDir() { return ""; }

}  // namespace mv::singleinst
