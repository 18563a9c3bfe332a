// The start-up trace's clock: milliseconds since the process began, read from the kernel's
// record of the process. Each case is a fresh process (the origin is read on the first
// reading), some renamed so that their name in /proc/self/stat holds spaces and parentheses.
#include "platform/linux/process_clock_linux.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include <gtest/gtest.h>

namespace mv::platform {
namespace {

double bootMs() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// In a child just forked: the first reading, and the second after the boot clock moved on by
// 30 ms.
std::array<double, 2> readingsOfAChildNamed(const char* name) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, -1};
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_NAME, name);
    std::array<double, 2> r{};
    r[0] = MillisecondsSinceProcessStart();
    const double until = bootMs() + 30;
    while (bootMs() < until) {
      timespec pause{0, 1'000'000};
      nanosleep(&pause, nullptr);
    }
    r[1] = MillisecondsSinceProcessStart();
    _exit(write(fds[1], r.data(), sizeof r) == sizeof r ? 0 : 1);
  }
  close(fds[1]);
  std::array<double, 2> r{-1, -1};
  const bool got = read(fds[0], r.data(), sizeof r) == sizeof r;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return got ? r : std::array<double, 2>{-1, -1};
}

TEST(ProcessClock, CountsFromTheProcessStartWhateverItsName) {
  for (const char* name : {"plain", "a) (b c", ")) 1 2 3 4"}) {
    SCOPED_TRACE(name);
    auto [first, second] = readingsOfAChildNamed(name);
    // Started a moment ago: not the machine's uptime, not a field read in the wrong place.
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 5000);
    // Both readings share the origin, so their difference is the boot clock's own.
    EXPECT_GE(second - first, 29.9);
    EXPECT_LT(second - first, 5000);
  }
}

}  // namespace
}  // namespace mv::platform
