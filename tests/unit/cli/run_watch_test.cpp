#include "cli/run_watch.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

using nlohmann::json;

json jobs(std::initializer_list<const char*> statuses) {
  json out = json::array();
  for (const char* s : statuses) out.push_back({{"component_id", s}, {"status", s}});
  return out;
}

TEST(RunFinished, ByGoal) {
  struct Case {
    const char* name;
    json list;
    bool download;
    bool downloadAndInstall;
  } cases[] = {
      {"all downloaded", jobs({"done", "done"}), true, false},
      {"one still waiting", jobs({"done", "pending"}), false, false},
      {"failures end a run too", jobs({"error", "done"}), true, false},
      {"an upgrade installs its downloads", jobs({"installed", "installing"}), false, false},
      {"an upgrade ends installed or failed", jobs({"installed", "error", "skipped"}), true, true},
      {"verifying is not finished", jobs({"verifying"}), false, false},
      // A word this build does not know counts as settled, so a run never waits on it forever.
      {"an unknown status", jobs({"installed", "queued"}), true, true},
      {"a status in another letter case", jobs({"Downloading"}), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunFinished(c.list, RunGoal::Download), c.download);
    EXPECT_EQ(RunFinished(c.list, RunGoal::DownloadAndInstall), c.downloadAndInstall);
  }
}

TEST(AnyJobWorking, OnlyActiveTransfersAndInstallations) {
  EXPECT_FALSE(AnyJobWorking(jobs({"paused", "pending", "done"})));
  EXPECT_TRUE(AnyJobWorking(jobs({"paused", "downloading"})));
  EXPECT_TRUE(AnyJobWorking(jobs({"installing"})));
  EXPECT_FALSE(AnyJobWorking(jobs({"queued", ""})));
  EXPECT_FALSE(AnyJobWorking(json::array({{{"component_id", "a"}, {"status", 3}}, {{"component_id", "b"}}})));
}

}  // namespace
}  // namespace mv::cli
