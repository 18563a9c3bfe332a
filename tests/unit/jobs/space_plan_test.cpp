// What a download run is expected to write, counted before it starts.
#include <gtest/gtest.h>

#include <limits>

#include "core/archive/free_space.h"
#include "core/service/queue/download_plan.h"
#include "support/temp_dir.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mv {
namespace {

constexpr int64_t MiB = 1024 * 1024;
// Added once for a run, not once for each job: two jobs with 10 and 7 MiB left need 17 MiB and a
// single margin.
constexpr int64_t kMargin = archives::kDownloadMargin;
// The sum stops at this value. Twice kMax / 2 is kMax - 1, so that case reaches the limit only
// through the margin, while three times kMax / 3 + 1 is kMax + 2 and overflows by itself.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// A job counts its total less what is already on disk, and not less than zero. With conversion on,
// a tar adds twice its total: the complete 2 MiB tar needs 0 + 4 MiB, the new 5 MiB one 5 + 10.
TEST(SpaceNeeded, CountsWhatIsLeftToFetchAndTheConversionCopies) {
  testing::TempDir cache;
  // The files really exist, because their size on disk is what gets subtracted: 3 MiB here leave 7
  // of 10 to fetch.
  testing::WriteFile(cache / "partial-1.zip", std::string(3 * MiB, 'x'));
  testing::WriteFile(cache / "whole-1.tar.zst", std::string(2 * MiB, 'x'));
  // The url can be set for the sake of the placeholder case, whose 50 MiB count for nothing.
  auto job = [&](const std::string& file, int64_t total, std::string url = "https://downloads.test/p") {
    return downloadqueue::planned{.id = file, .zipPath = cache / file, .total = total, .url = std::move(url)};
  };
  struct Case {
    const char* name;
    std::vector<downloadqueue::planned> plan;
    bool convert;
    int64_t want;
  } cases[] = {
      {"nothing in the cache yet", {job("new-1.zip", 10 * MiB)}, false, 10 * MiB + kMargin},
      {"a partial file is not fetched again", {job("partial-1.zip", 10 * MiB)}, false, 7 * MiB + kMargin},
      {"a complete tar is only converted", {job("whole-1.tar.zst", 2 * MiB)}, true, 4 * MiB + kMargin},
      {"a tar fetched and converted", {job("new-1.tar.xz", 5 * MiB)}, true, 15 * MiB + kMargin},
      {"a tar without conversion", {job("new-1.tar.xz", 5 * MiB)}, false, 5 * MiB + kMargin},
      {"a zip is never converted", {job("new-1.zip", 5 * MiB)}, true, 5 * MiB + kMargin},
      {"unknown size counts nothing", {job("new-1.tar.zst", 0)}, true, kMargin},
      {"a placeholder writes a tiny demo", {job("new-1.zip", 50 * MiB, "https://example.com/pkg.zip")}, false,
       kMargin},
      {"a file larger than the catalogue says", {job("partial-1.zip", 1 * MiB)}, false, kMargin},
      {"jobs add up", {job("new-1.zip", 10 * MiB), job("partial-1.zip", 10 * MiB)}, false, 17 * MiB + kMargin},
      {"huge sizes saturate instead of wrapping", {job("new-1.zip", kMax / 2), job("new-2.zip", kMax / 2)}, false,
       kMax},
      {"the largest size plus the margin saturates", {job("new-1.zip", kMax)}, false, kMax},
      {"conversion copies of a huge tar saturate", {job("new-1.tar.zst", kMax / 3 + 1)}, true, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(downloadqueue::spaceNeeded(c.plan, c.convert), c.want) << c.name;
}

}  // namespace
}  // namespace mv
