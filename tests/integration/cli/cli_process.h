#pragma once
// The command-line program run by a test in a process of its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace mv::testing {

struct CliRun {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  nlohmann::json Json() const { return nlohmann::json::parse(out, nullptr, false); }
};

//! The program in a process of its own, its output in files, its input from a file.
class CliProcess {
 public:
  //! program: what to start instead of the command line itself (a wrapper that runs it).
  CliProcess(const TempDir& tmp, const std::vector<std::string>& args, const std::string& input = "",
             const std::string& program = MV_CLI_EXE)
      : streams_(streamsIn(tmp, input)), child_(program, args, streams_) {
    EXPECT_TRUE(child_.Started()) << child_.StartError();
  }
  //! The user's Ctrl+C.
  bool Interrupt() { return child_.Interrupt(); }
  CliRun Wait() {
    CliRun r;
    r.status = child_.Wait();
    r.out = ReadFile(streams_.out);
    r.err = ReadFile(streams_.err);
    return r;
  }

 private:
  static ChildStreams streamsIn(const TempDir& tmp, const std::string& input) {
    static int serial = 0;
    const std::string stem = tmp / ("cli-" + std::to_string(++serial));
    WriteFile(stem + ".in", input);
    return {stem + ".in", stem + ".out", stem + ".err"};
  }
  ChildStreams streams_;
  ChildProcess child_;
};

}  // namespace mv::testing
