/*
 * Lets any thread hand closures to the one thread that owns the windows. RunOnUi appends to a
 * locked queue and posts a message; queueProc receives it on the UI thread and runs tasks in the
 * order they were queued. The thread id and window set by InitUiThread must exist before anything
 * is queued.
 */
#include "shell_win/ui_thread_win.h"

#include <windows.h>

#include <deque>
#include <future>
#include <mutex>

namespace mv::shellwin {
namespace {

constexpr UINT kDrain = WM_APP + 1;

struct UiQueue {
  std::mutex mu;
  std::deque<std::function<void()>> tasks;
  HWND window = nullptr;
  DWORD thread = 0;
};

UiQueue& queue() {
  static UiQueue q;
  return q;
}

LRESULT CALLBACK queueProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kDrain) return ::DefWindowProcW(hwnd, msg, wp, lp);
  // Drains everything, so three queued tasks may all run on the first message and the other two
  // find nothing.
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(queue().mu);
      if (queue().tasks.empty()) break;
      task = std::move(queue().tasks.front());
      queue().tasks.pop_front();
    }
    // Runs outside the lock, so a task can itself call RunOnUi without deadlock.
    task();
  }
  return 0;
}

}  // namespace

void InitUiThread() {
  WNDCLASSW wc{};
  wc.lpfnWndProc = queueProc;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = L"MorvelantDownloaderUiQueue";
  ::RegisterClassW(&wc);
  queue().thread = ::GetCurrentThreadId();
  queue().window = ::CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

bool OnUiThread() { return ::GetCurrentThreadId() == queue().thread; }

void RunOnUi(std::function<void()> task) {
  {
    std::lock_guard lock(queue().mu);
    queue().tasks.push_back(std::move(task));
  }
  ::PostMessageW(queue().window, kDrain, 0, 0);
}

void RunOnUiAndWait(const std::function<void()>& task) {
  if (OnUiThread()) {
    task();
    return;
  }
  std::promise<void> done;
  RunOnUi([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace mv::shellwin
