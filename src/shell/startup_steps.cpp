/*
 * Reads the trace switch once, then prints one line for each distinct step name, whichever thread
 * marks it.
 */
#include "shell/startup_steps.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

#include "platform/linux/process_clock_linux.h"

namespace mv::shell {

namespace {

// Unset, empty and "0" mean off; the first answer holds for the whole run.
bool traceOn() {
  static const bool on = [] {
    const char* t = std::getenv("MV_BRIDGE_TRACE");
    return t && *t && std::string_view(t) != "0";
  }();
  return on;
}

}  // namespace

void MarkStartupStep(std::string_view step) {
  if (!traceOn()) return;
  // Both clocks are read before the lock, so waiting for another thread's line doesn't inflate
  // them.
  const double ms = platform::MillisecondsSinceProcessStart();
  const double cpu = platform::ProcessCpuMilliseconds();
  static std::mutex mu;
  static std::set<std::string, std::less<>> seen;
  std::lock_guard lock(mu);
  if (!seen.emplace(step).second) return;
  std::fprintf(stderr, "startup: %.1f ms %.*s (cpu %.1f ms)\n", ms, static_cast<int>(step.size()), step.data(), cpu);
}

}  // namespace mv::shell
