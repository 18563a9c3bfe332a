#pragma once
// Milliseconds since this process began, on the monotonic boot clock: the kernel's record of
// the process's start (/proc/self/stat) is the origin, so the loading of shared libraries
// before main counts too. The record is in clock ticks (usually 10 ms), so readings can be up
// to one tick high.
namespace mv::platform {

//! Milliseconds since the process started; never negative.
double MillisecondsSinceProcessStart();

}  // namespace mv::platform
