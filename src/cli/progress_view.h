#pragma once
// Shows the jobs of a run. On a terminal: one line per job, redrawn in place. Elsewhere:
// one plain line each time a job's status changes.
#include <cstdio>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/speed_meter.h"

namespace mv::cli {

//! One job's line: name, bar, percent, bytes, status word, speed and time left or message.
std::string JobLine(const nlohmann::json& job, const Rate& rate, int nameWidth);

class ProgressView {
 public:
  ProgressView(std::FILE* out, bool live);
  ~ProgressView();  // Finish()
  ProgressView(const ProgressView&) = delete;
  ProgressView& operator=(const ProgressView&) = delete;

  //! Shows the job list (GetJobStates in JSON) with the meter's rates.
  void Update(const nlohmann::json& jobs, const SpeedMeter& meter);
  //! Leaves the last drawing on screen; later output goes below it.
  void Finish();
  bool Live() const { return live_; }

 private:
  std::FILE* out_;
  bool live_;
  bool finished_ = false;
  int linesDrawn_ = 0;
  std::string lastFrame_;
  std::map<std::string, std::string> lastStatus_;
};

//! Whether f is a terminal that understands cursor movement.
bool IsLiveTerminal(std::FILE* f);

}  // namespace mv::cli
