#pragma once
// The speed of one transfer, smoothed so that a bar's figures do not jump with every
// network burst: an exponential moving average whose weight halves over about two seconds.
#include <chrono>
#include <cstdint>
#include <optional>

namespace mv {

class TransferRate {
 public:
  using Clock = std::chrono::steady_clock;

  //! Takes the bytes received so far at now (the caller's clock, so tests need no waiting)
  //! and gives the smoothed bytes per second, once a first interval has been measured.
  std::optional<double> Sample(int64_t received, Clock::time_point now);

  //! Seconds until total at bytesPerSecond; empty when either is unknown or not above 0.
  static std::optional<double> SecondsLeft(int64_t received, int64_t total, std::optional<double> bytesPerSecond);

 private:
  std::optional<Clock::time_point> since_;  // start of the interval being measured
  int64_t bytesSince_ = 0;
  std::optional<double> rate_;
};

}  // namespace mv
