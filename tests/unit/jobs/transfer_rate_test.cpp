// Speed smoothing with a clock the test moves by hand, and the two keys on the job record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/download/transfer_rate.h"
#include "core/service/downloader_service.h"
#include "support/service_internals.h"

// Records are built with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mv {
namespace {

using namespace std::chrono_literals;
using Clock = TransferRate::Clock;
constexpr int64_t MiB = 1024 * 1024;

class FakeClock {
 public:
  Clock::time_point now() const { return t_; }
  void advance(Clock::duration d) { t_ += d; }

 private:
  Clock::time_point t_{};
};

TEST(TransferRate, SteadyTransferGivesItsRateAndAFirstReportGivesNone) {
  FakeClock clock;
  TransferRate rate;
  EXPECT_FALSE(rate.Sample(5 * MiB, clock.now()));  // an offset resumed from, not speed
  for (int s = 1; s <= 5; ++s) {
    clock.advance(1s);
    auto bps = rate.Sample(5 * MiB + s * 2 * MiB, clock.now());
    ASSERT_TRUE(bps);
    EXPECT_DOUBLE_EQ(*bps, 2.0 * MiB);
  }
}

TEST(TransferRate, AChangeOfSpeedIsFollowedGraduallyNotInOneJump) {
  FakeClock clock;
  TransferRate rate;
  int64_t received = 0;
  rate.Sample(received, clock.now());
  for (int s = 0; s < 5; ++s) {
    clock.advance(1s);
    rate.Sample(received += 1 * MiB, clock.now());
  }
  clock.advance(1s);
  const double afterOne = *rate.Sample(received += 4 * MiB, clock.now());
  EXPECT_GT(afterOne, 1.0 * MiB);
  EXPECT_LT(afterOne, 2.5 * MiB);
  double later = afterOne;
  for (int s = 0; s < 20; ++s) {
    clock.advance(1s);
    const double next = *rate.Sample(received += 4 * MiB, clock.now());
    EXPECT_GE(next, later);
    later = next;
  }
  EXPECT_NEAR(later, 4.0 * MiB, 0.01 * MiB);
}

TEST(TransferRate, ReportsCloseTogetherAreMeasuredAsOneInterval) {
  FakeClock clock;
  TransferRate rate;
  rate.Sample(0, clock.now());
  // A burst: 1 MiB in 10 ms, then nothing more until 1 s has passed.
  clock.advance(10ms);
  EXPECT_FALSE(rate.Sample(1 * MiB, clock.now()));
  clock.advance(990ms);
  auto bps = rate.Sample(1 * MiB, clock.now());
  ASSERT_TRUE(bps);
  EXPECT_DOUBLE_EQ(*bps, 1.0 * MiB);
}

TEST(TransferRate, ATransferStartingOverForgetsTheOldSpeed) {
  FakeClock clock;
  TransferRate rate;
  rate.Sample(0, clock.now());
  clock.advance(1s);
  ASSERT_TRUE(rate.Sample(8 * MiB, clock.now()));
  clock.advance(1s);
  EXPECT_FALSE(rate.Sample(1 * MiB, clock.now()));  // the server ignored the range
  clock.advance(1s);
  EXPECT_DOUBLE_EQ(*rate.Sample(2 * MiB, clock.now()), 1.0 * MiB);
}

TEST(TransferRate, SecondsLeftNeedsATotalAndASpeed) {
  struct Case {
    const char* name;
    int64_t received, total;
    std::optional<double> bps;
    std::optional<double> want;
  } cases[] = {
      {"known", 20 * MiB, 100 * MiB, 2.0 * MiB, 40.0},
      {"unknown total", 20 * MiB, 0, 2.0 * MiB, std::nullopt},
      {"no speed yet", 20 * MiB, 100 * MiB, std::nullopt, std::nullopt},
      {"stalled", 20 * MiB, 100 * MiB, 0.0, std::nullopt},
      {"past the total", 120 * MiB, 100 * MiB, 2.0 * MiB, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(TransferRate::SecondsLeft(c.received, c.total, c.bps), c.want) << c.name;
}

// The page and the command line read "bytes_per_second" and "seconds_left" only while a job
// downloads; any other status drops them from the record, whoever sets it.
TEST(TransferRateRecord, KeysAppearWhileDownloadingAndGoWithTheStatus) {
  DownloaderService svc{"{}"};
  mv::testing::PartsOf(svc).jobs.Replace({JobState{.ComponentID = "a", .Status = JobStatus::Pending, .Total = 100}}, {});
  auto record = [&] { return nlohmann::json(*mv::testing::PartsOf(svc).jobs.Find("a")); };

  EXPECT_FALSE(record().contains("bytes_per_second"));
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& j) {
    j.Status = JobStatus::Downloading;
    j.BytesPerSecond = 10.0;
  });
  EXPECT_EQ(record()["bytes_per_second"], 10.0);
  EXPECT_FALSE(record().contains("seconds_left"));
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& j) { j.SecondsLeft = 8.0; });
  EXPECT_EQ(record()["seconds_left"], 8.0);
  EXPECT_EQ(record().size(), 13u);  // the ten keys of every record, ide_plugin, and the two rates

  for (JobStatus status : {JobStatus::Verifying, JobStatus::Paused, JobStatus::Error}) {
    mv::testing::PartsOf(svc).jobs.Update("a", [&](JobState& j) {
      j.Status = JobStatus::Downloading;
      j.BytesPerSecond = 10.0;
      j.SecondsLeft = 8.0;
    });
    mv::testing::PartsOf(svc).jobs.Update("a", [&](JobState& j) { j.Status = status; });
    const JobState after = *mv::testing::PartsOf(svc).jobs.Find("a");
    EXPECT_FALSE(after.BytesPerSecond || after.SecondsLeft) << status;
    EXPECT_EQ(nlohmann::json(after).size(), 11u) << status;
  }
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& j) {
    j.Status = JobStatus::Downloading;
    j.BytesPerSecond = 10.0;
  });
  mv::testing::PartsOf(svc).jobs.Skip("a");
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.Find("a")->BytesPerSecond);
}

}  // namespace
}  // namespace mv
