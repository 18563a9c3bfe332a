#include "cli/speed_meter.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

using nlohmann::json;

json job(const std::string& status, int64_t received, int64_t total = 10'000'000) {
  return {{"component_id", "pkg"}, {"status", status}, {"received", received}, {"total", total}};
}

TEST(SpeedMeter, SmoothsOverTheLastSecondsOfReports) {
  SpeedMeter m;
  // 1 MB/s for ten seconds, then 3 MB/s: the window forgets the slow start.
  for (int t = 0; t <= 10; ++t) m.Observe(job("downloading", t * 1'000'000), t);
  EXPECT_DOUBLE_EQ(m.RateOf(job("downloading", 10'000'000, 20'000'000)).bytesPerSecond, 1'000'000);
  for (int t = 11; t <= 14; ++t) m.Observe(job("downloading", 10'000'000 + (t - 10) * 3'000'000, 40'000'000), t);
  const Rate r = m.RateOf(job("downloading", 22'000'000, 40'000'000));
  EXPECT_DOUBLE_EQ(r.bytesPerSecond, 3'000'000);
  EXPECT_DOUBLE_EQ(r.secondsLeft, 6);
}

TEST(SpeedMeter, UnknownUntilEnoughTimeHasPassed) {
  SpeedMeter m;
  m.Observe(job("downloading", 0), 100.0);
  m.Observe(job("downloading", 500), 100.1);
  const Rate r = m.RateOf(job("downloading", 500));
  EXPECT_EQ(r.bytesPerSecond, 0);
  EXPECT_LT(r.secondsLeft, 0);
}

TEST(SpeedMeter, ARestartedTransferOrAnotherStatusStartsAfresh) {
  SpeedMeter m;
  m.Observe(job("downloading", 0), 0);
  m.Observe(job("downloading", 5'000'000), 1);
  m.Observe(job("downloading", 1000), 2);  // the server sent the file from the start
  EXPECT_EQ(m.RateOf(job("downloading", 1000)).bytesPerSecond, 0);

  m.Observe(job("downloading", 2'000'000), 3);
  m.Observe(job("verifying", 10'000'000), 4);
  EXPECT_EQ(m.RateOf(job("verifying", 10'000'000)).bytesPerSecond, 0) << "no speed outside downloading";
  m.Observe(job("downloading", 0), 5);
  EXPECT_EQ(m.RateOf(job("downloading", 0)).bytesPerSecond, 0);
}

TEST(SpeedMeter, TheServicesOwnFiguresWin) {
  SpeedMeter m;
  m.Observe(job("downloading", 0), 0);
  m.Observe(job("downloading", 1'000'000), 1);
  json reported = job("downloading", 1'000'000);
  reported["bytes_per_second"] = 4096.0;
  reported["seconds_left"] = 80;
  const Rate r = m.RateOf(reported);
  EXPECT_EQ(r.bytesPerSecond, 4096.0);
  EXPECT_EQ(r.secondsLeft, 80);

  // Speed alone: the time left follows from it.
  json speedOnly = job("downloading", 1'000'000, 1'000'000 + 8192);
  speedOnly["bytes_per_second"] = 4096;
  EXPECT_EQ(m.RateOf(speedOnly).secondsLeft, 2);
}

}  // namespace
}  // namespace mv::cli
