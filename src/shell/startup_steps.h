#pragma once
// The start-up's milestones for the desktop test's log: each step is written once to the
// standard error stream as "startup: <ms> ms <step> (cpu <ms> ms)", the milliseconds counted
// from the process's start and the processor time this process has used by then, when the
// program's trace is on (MV_BRIDGE_TRACE). Callable from any thread.
#include <string_view>

namespace mv::shell {

//! Writes the step the first time it is reached; later marks of the same step are ignored.
void MarkStartupStep(std::string_view step);

}  // namespace mv::shell
