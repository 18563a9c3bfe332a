#include "platform/process_control.h"

#include <windows.h>
#include <bcrypt.h>
#include <io.h>

#include <cstdlib>
#include <mutex>
#include <thread>

namespace mv::platform {
namespace {

std::mutex gStopMutex;
std::function<void()> gOnStop;

// Console control events arrive on a thread the system makes; the callback runs on a thread
// of ours so that the handler answers at once.
BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::function<void()> onStop;
  {
    std::lock_guard lock(gStopMutex);
    onStop = gOnStop;
  }
  if (!onStop) return FALSE;
  std::thread(onStop).detach();
  return TRUE;
}

}  // namespace

StopRequests::StopRequests() = default;

void StopRequests::Watch(std::function<void()> onStop) {
  {
    std::lock_guard lock(gStopMutex);
    gOnStop = std::move(onStop);
  }
  ::SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

Result<void> FillRandom(void* data, size_t size) {
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, static_cast<PUCHAR>(data), static_cast<ULONG>(size),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    return Fail(Error("BCryptGenRandom failed", ErrorCode::Generic));
  return {};
}

void ExitNow(int code) { std::_Exit(code); }

bool IsTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

bool WebHostOpensBrowser() { return true; }

}  // namespace mv::platform
