#pragma once
// Progress reports of archive work: (bytes done, bytes total, message, percent). A callback
// may be empty; reporters send at most one report every 200 ms plus the first and the last.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace mv::archives {

using Progress = std::function<void(int64_t done, int64_t total, std::string_view message, double percent)>;

//! done × 100 / total, capped at 100; 0 when total is not above 0.
inline double PercentOf(int64_t done, int64_t total) {
  if (total <= 0) return 0;
  double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
  return p > 100.0 ? 100.0 : p;
}

//! Sends a report through an optional callback with the percent of done and total.
inline void Report(const Progress& progress, int64_t done, int64_t total, std::string_view message) {
  if (progress) progress(done, total, message, PercentOf(done, total));
}

//! The 200 ms clock shared by all reporters: Due() is true once the interval has passed
//! since the last Restart().
class ReportClock {
 public:
  bool Due() const { return std::chrono::steady_clock::now() - last_ > std::chrono::milliseconds(200); }
  void Restart() { last_ = std::chrono::steady_clock::now(); }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace mv::archives
