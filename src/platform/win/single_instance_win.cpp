// The guard is a named mutex in the logon session's local namespace ("Local\"), so each user
// session has its own; a named auto-reset event beside it carries show requests. The mutex
// is never owned: its existence, held by the first instance's open handle, is the guard.
#include "platform/single_instance.h"

#include <windows.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/win/wide_text.h"

namespace mv::singleinst {
namespace {

constexpr const char* kMutexName = "Local\\Morvelant_DownloaderDev_SingleInstance";
constexpr const char* kEventSuffix = "_Show";

}  // namespace

struct Guard::State {
  std::string dir;
  std::mutex mu;  // guards pending, mutex, event, watcher
  bool pending = false;
  HANDLE mutex = nullptr;
  HANDLE event = nullptr;
  HANDLE stop = nullptr;  // set by release so that the watcher's wait ends
  std::thread watcher;
  std::atomic<std::shared_ptr<ShowAction>> action;
  std::atomic<size_t> received{0};

  std::string mutexName() const {
    // The default guard uses the fixed names; a guard on another endpoint (tests) adds it.
    if (dir.empty()) return kMutexName;
    std::string suffix;
    for (char c : dir) suffix += (c == '\\' || c == '/' || c == ':') ? '_' : c;
    return std::string(kMutexName) + "_" + suffix;
  }
  std::string eventName() const { return mutexName() + kEventSuffix; }

  void dispatchShow() {
    std::shared_ptr<ShowAction> a;
    {
      std::lock_guard lock(mu);
      received++;
      a = action.load();
      if (!a) {
        pending = true;
        return;
      }
    }
    (*a)();
  }

  void waitShowLoop(HANDLE showEvent, HANDLE stopEvent) {
    const HANDLE handles[] = {stopEvent, showEvent};
    for (;;) {
      DWORD got = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
      if (got != WAIT_OBJECT_0 + 1) return;
      dispatchShow();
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

Guard::Guard(std::string endpointDir) : state_(std::make_shared<State>()) { state_->dir = std::move(endpointDir); }

Guard::~Guard() { state_->release(); }

std::string Guard::SocketPath() const { return state_->mutexName(); }

size_t Guard::RequestsReceived() const { return state_->received.load(); }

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

void Guard::WatchShowRequests(ShowAction action) {
  if (!action) return;
  auto stored = std::make_shared<ShowAction>(std::move(action));
  bool wasPending;
  {
    std::lock_guard lock(state_->mu);
    state_->action.store(stored);
    wasPending = std::exchange(state_->pending, false);
  }
  if (wasPending) (*stored)();
}

std::string DefaultEndpointDir() { return ""; }

namespace {

Guard& processGuard() {
  static Guard guard(DefaultEndpointDir());
  return guard;
}

}  // namespace

std::pair<ReleaseAction, bool> TryAcquire() { return processGuard().TryAcquire(); }
void SignalExisting() { processGuard().SignalExisting(); }
void WatchShowRequests(ShowAction action) { processGuard().WatchShowRequests(std::move(action)); }

}  // namespace mv::singleinst
