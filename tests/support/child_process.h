#pragma once
// A program started by a test in a process of its own: its input read from a file, its
// output written to files, stopped as a user would (Ctrl+C) or killed outright.
//
// Use: add ${PROJECT_SOURCE_DIR}/tests/support/child_process.cpp to the test's SOURCES.
#include <cstdint>
#include <string>
#include <vector>

namespace mv::testing {

struct ChildStreams {
  std::string in;   // file for standard input; empty = inherited
  std::string out;  // file for standard output; empty = inherited
  std::string err;  // file for standard error; empty = inherited
};

class ChildProcess {
 public:
  //! Starts program with args (without the program itself); Started() says whether it did.
  ChildProcess(const std::string& program, const std::vector<std::string>& args, const ChildStreams& streams = {});
  ~ChildProcess();  // kills and reaps a child still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool Started() const { return started_; }
  //! The refusals met while starting (the system's errors), for the test's failure message.
  const std::string& StartError() const { return startError_; }
  //! The stop request a user makes at the console: SIGINT on Linux, Ctrl+Break to the
  //! child's own process group on Windows (Ctrl+C cannot be aimed at one process there).
  bool Interrupt();
  //! Ends the child at once, with no chance to clean up: SIGKILL, TerminateProcess.
  bool Kill();
  //! Waits for the end; the exit status, 128 + signal when a signal ended it, -1 on failure.
  int Wait();
  //! Whether Kill() ended it (rather than the child itself).
  bool Killed() const { return killed_; }

 private:
  bool started_ = false;
  bool waited_ = false;
  bool killed_ = false;
  int status_ = -1;
  std::string startError_;
#ifdef _WIN32
  void* process_ = nullptr;  // HANDLE
  uint32_t pid_ = 0;
#else
  int pid_ = 0;
#endif
};

//! Whether these tests run under Wine, which starts them without a console: Ctrl+Break has
//! no console to travel through there.
bool RunningUnderWine();

}  // namespace mv::testing
