#include "platform/linux/process_clock_linux.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace mv::platform {

namespace {

double clockMs(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double nowMs() { return clockMs(CLOCK_BOOTTIME); }

// Field 22 of /proc/self/stat, the start in ticks since boot; the name in field 2 may hold
// spaces and parentheses, so counting starts after its last ')'. Negative when unreadable.
double startMs() {
  std::FILE* f = std::fopen("/proc/self/stat", "re");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  const char* p = std::strrchr(buf, ')');
  if (!p) return -1;
  // After ')' come fields 3, 4, ...: skip to field 22.
  for (int field = 2; field < 22 && p; ++field) p = std::strchr(p + 1, ' ');
  if (!p) return -1;
  const long ticks = sysconf(_SC_CLK_TCK);
  return ticks > 0 ? std::strtod(p + 1, nullptr) * 1e3 / static_cast<double>(ticks) : -1;
}

}  // namespace

double MillisecondsSinceProcessStart() {
  // The origin is read once; a process whose record cannot be read counts from its first call.
  static const double origin = [] {
    const double start = startMs();
    return start >= 0 ? start : nowMs();
  }();
  const double elapsed = nowMs() - origin;
  return elapsed > 0 ? elapsed : 0;
}

double ProcessCpuMilliseconds() { return clockMs(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace mv::platform
