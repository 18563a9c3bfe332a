#pragma once
// Transfer speed and time left per job. The service's own "bytes_per_second" and
// "seconds_left" win when a job record carries them; otherwise the speed is smoothed from
// the progress reports seen over the last few seconds.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace mv::cli {

struct Rate {
  double bytesPerSecond = 0;  // 0: unknown
  double secondsLeft = -1;    // negative: unknown
};

class SpeedMeter {
 public:
  //! Records one progress report of a job (a JobState in JSON) seen at time `now` (seconds
  //! on any steady clock).
  void Observe(const nlohmann::json& job, double now);
  //! The rate to show for the job; unknown unless it is downloading.
  Rate RateOf(const nlohmann::json& job) const;

  static constexpr double kWindowSeconds = 3.0;
  static constexpr double kMinSpanSeconds = 0.5;

 private:
  struct Sample {
    double at;
    int64_t received;
  };
  std::map<std::string, std::deque<Sample>> samples_;
};

}  // namespace mv::cli
