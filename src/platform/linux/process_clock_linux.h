#pragma once
// Milliseconds since this process began, on the monotonic boot clock: the kernel's record of
// the process's start (/proc/self/stat) is the origin, so the loading of shared libraries
// before main counts too. The record is in clock ticks (usually 10 ms), so readings can be up
// to one tick high. Beside it the processor time used, which tells waiting from working.
namespace mv::platform {

//! Milliseconds since the process started; never negative.
double MillisecondsSinceProcessStart();
//! Processor time used so far by all of the process's threads, in milliseconds.
double ProcessCpuMilliseconds();

}  // namespace mv::platform
