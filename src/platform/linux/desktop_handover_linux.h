#pragma once
// Pieces of the Linux hand-over shared by its source files: starting helpers without a shell
// and the X11 window hunt.
#include <chrono>
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::platform::linuxdesktop {

//! The program's path: args with a '/' as given, otherwise the first executable match in PATH.
Result<std::string> FindProgram(const std::string& name);

//! Starts args[0] with the remaining arguments, as they are (no shell), in workingDir (the
//! current folder when empty), in a session of its own whose parent has already exited, with
//! standard input and output on /dev/null. Answers the process id once it has been executed.
Result<int> SpawnDetached(const std::vector<std::string>& args, const std::string& workingDir);

//! Runs args and waits for it at most timeout (then kills it). Answers its exit status, -1
//! when it was killed or ended by a signal.
Result<int> RunAndWait(const std::vector<std::string>& args, std::chrono::milliseconds timeout);

//! The window hunt on the calling thread: until deadline, every interval, looks for a visible
//! top-level window without an owner whose process is pid or runs the file program, and
//! activates the first one found. Without an X display or libxcb it does nothing.
void HuntWindowUntil(const std::string& program, int pid, std::chrono::steady_clock::time_point deadline,
                     std::chrono::milliseconds interval);

}  // namespace mv::platform::linuxdesktop
