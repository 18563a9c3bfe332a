/*
 * Keeps a short history of received bytes for each job and derives speed and time left from it.
 * Observe adds a sample per report and forgets the history once the job is not downloading; RateOf
 * prefers the figures in the job record and falls back on the first and last samples.
 */
#include "cli/speed_meter.h"

#include "cli/job_record.h"

namespace mv::cli {
namespace {

std::string idOf(const nlohmann::json& job) { return job.value("component_id", std::string()); }

double numberOr(const nlohmann::json& job, const char* key, double fallback) {
  auto it = job.find(key);
  return it != job.end() && it->is_number() ? it->get<double>() : fallback;
}

}  // namespace

void SpeedMeter::Observe(const nlohmann::json& job, double now) {
  auto& samples = samples_[idOf(job)];
  if (StatusOf(job) != JobStatus::Downloading) {
    // Dropping the samples keeps a pause from counting as slow transfer time when the job resumes.
    samples.clear();
    return;
  }
  const int64_t received = job.value("received", int64_t{0});
  // A restarted transfer (the server ignored the range) starts the window afresh.
  if (!samples.empty() && received < samples.back().received) samples.clear();
  // With samples at 0, 1, 2 and 3 seconds and this one at 4, the trimming below drops the one at
  // 0, leaving a span of 3 seconds.
  samples.push_back({now, received});
  // Keep one sample at or before the window's start so that the span covers the window.
  while (samples.size() > 2 && samples[1].at <= now - kWindowSeconds) samples.pop_front();
}

Rate SpeedMeter::RateOf(const nlohmann::json& job) const {
  if (StatusOf(job) != JobStatus::Downloading) return {};
  const int64_t received = job.value("received", int64_t{0});
  const int64_t total = job.value("total", int64_t{0});

  Rate rate;
  rate.bytesPerSecond = numberOr(job, "bytes_per_second", 0);
  rate.secondsLeft = numberOr(job, "seconds_left", -1);
  if (rate.bytesPerSecond <= 0) {
    auto it = samples_.find(idOf(job));
    if (it != samples_.end() && it->second.size() >= 2) {
      const Sample& first = it->second.front();
      const Sample& last = it->second.back();
      const double span = last.at - first.at;
      // Two reports close together would give a wild figure, so a shorter span leaves the speed
      // unknown.
      if (span >= kMinSpanSeconds) rate.bytesPerSecond = static_cast<double>(last.received - first.received) / span;
    }
  }
  // With 6,000,000 bytes received in 3 seconds the speed is 2,000,000, and 10,000,000 bytes still
  // to come give 5 seconds.
  if (rate.secondsLeft < 0 && rate.bytesPerSecond > 0 && total > received)
    rate.secondsLeft = static_cast<double>(total - received) / rate.bytesPerSecond;
  return rate;
}

}  // namespace mv::cli
