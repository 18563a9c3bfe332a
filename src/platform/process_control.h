#pragma once
// The process-wide facilities the front ends need from the system: stop requests (Ctrl+C,
// termination), secure random bytes, an immediate exit and what the web host does on start.
#include <cstddef>
#include <cstdio>
#include <functional>

#include "base/error.h"

namespace mv::platform {

//! Stop requests to the process (SIGINT/SIGTERM on Linux, console control events on
//! Windows), delivered to one callback on a thread of its own.
class StopRequests {
 public:
  //! Make it before any other thread starts: on Linux it blocks the stop signals in this
  //! thread, which every later thread inherits, and ignores SIGPIPE.
  StopRequests();
  //! Calls onStop for each request from now on; the callback may end the process.
  void Watch(std::function<void()> onStop);
};

//! Fills data with size bytes from the system's secure random source.
Result<void> FillRandom(void* data, size_t size);
//! Ends the process at once with code: no destructors, no buffered output flushed.
[[noreturn]] void ExitNow(int code);
//! Whether stream is an interactive terminal.
bool IsTerminal(std::FILE* stream);
//! Whether the web host opens its page in the user's browser when it starts (Windows, where
//! it stands in for the desktop window) unless told not to.
bool WebHostOpensBrowser();

}  // namespace mv::platform
