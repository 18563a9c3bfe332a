#include "core/download/transfer_rate.h"

#include <algorithm>
#include <cmath>

namespace mv {
namespace {

// Shorter intervals are folded into the next one: a burst of reports a few milliseconds
// apart would otherwise swing the average.
constexpr double kMinInterval = 0.5;
constexpr double kTimeConstant = 3.0;

}  // namespace

std::optional<double> TransferRate::Sample(int64_t received, Clock::time_point now) {
  // A first report, or a transfer that started over from a smaller offset: measure afresh.
  if (!since_ || received < bytesSince_ || now < *since_) {
    const bool restarted = since_.has_value();
    since_ = now;
    bytesSince_ = received;
    if (restarted) rate_.reset();
    return rate_;
  }
  const double elapsed = std::chrono::duration<double>(now - *since_).count();
  if (elapsed < kMinInterval) return rate_;
  const double instant = static_cast<double>(received - bytesSince_) / elapsed;
  const double weight = 1.0 - std::exp(-elapsed / kTimeConstant);
  rate_ = rate_ ? *rate_ + weight * (instant - *rate_) : instant;
  since_ = now;
  bytesSince_ = received;
  return rate_;
}

std::optional<double> TransferRate::SecondsLeft(int64_t received, int64_t total,
                                                std::optional<double> bytesPerSecond) {
  if (total <= 0 || !bytesPerSecond || !(*bytesPerSecond > 0)) return std::nullopt;
  return static_cast<double>(std::max<int64_t>(0, total - received)) / *bytesPerSecond;
}

}  // namespace mv
