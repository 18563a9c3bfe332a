/*
 * Turns SIGINT and SIGTERM into callbacks on a waiting thread, and supplies random bytes,
 * immediate exit and a terminal test.
 */
#include "platform/process_control.h"

#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace mv::platform {
namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

StopRequests::StopRequests() {
  sigset_t set = stopSignals();
  // Threads inherit this mask, so construct this before starting others: an unblocked thread could
  // take the signal and end the process before sigwait sees it.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

void StopRequests::Watch(std::function<void()> onStop) {
  // onStop runs here as ordinary code, not in a signal handler, and again for each further signal
  // taken.
  std::thread([onStop = std::move(onStop)] {
    const sigset_t set = stopSignals();
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) == 0) onStop();
    }
  }).detach();
}

Result<void> FillRandom(void* data, size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  size_t got = 0;
  while (got < size) {
    // May return fewer bytes than asked, so the loop continues from got.
    ssize_t n = getrandom(p + got, size - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(Error("getrandom failed", ErrorCode::Generic));
    }
    got += static_cast<size_t>(n);
  }
  return {};
}

void ExitNow(int code) { _exit(code); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool WebHostOpensBrowser() { return false; }

}  // namespace mv::platform
