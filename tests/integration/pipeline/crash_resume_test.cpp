// A download killed outright mid-transfer (SIGKILL, TerminateProcess) resumes in a new
// process from the bytes that reached the disk, and the finished file equals the source.
#include <filesystem>

#include <gtest/gtest.h>

#include "integration/pipeline/pipeline_loopback.h"
#include "support/child_process.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;

class CrashResumeTest : public LoopbackPipelineTest {};

// The first download runs in a child process, the second in a new service in this one. What links
// them is the partial file in the cache.
TEST_F(CrashResumeTest, KilledDownloadResumesWithOnlyTheMissingBytes) {
  const size_t size = 24u << 20;
  WriteFile(serveDir + "/big.zip", RandomBytes(size, 7));
  LoadCatalogue(nlohmann::json::array({Entry("big_tool", "big.zip", "Big")}));
  const std::string partial = CachePath("big_tool-2.0.1.zip");

  // Slow enough that the child is surely still downloading when it is killed.
  server->SetRateLimit(6 << 20);
  ChildProcess child(MV_PIPELINE_HELPER, {root, server->URL("manifest.json"), "big_tool"});
  ASSERT_TRUE(child.Started()) << child.StartError();

  bool midway = false;
  for (int i = 0; i < 3000 && !midway; ++i) {
    // The file may not exist yet. file_size then returns the largest value of its type, which
    // would pass as a quarter of the size, so the error code must be looked at as well.
    std::error_code ec;
    auto got = fs::file_size(partial, ec);
    midway = !ec && got >= size / 4;
    if (!midway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Killed and waited for before midway is checked, so that a child that was too slow is not left
  // running.
  ASSERT_TRUE(child.Kill());
  const int status = child.Wait();
  ASSERT_TRUE(midway) << "the child never got a quarter of the way";
  ASSERT_EQ(status, 137) << "ended by the kill (128 + SIGKILL, or TerminateProcess's code), not on its own";

  // Read after the child has ended, when it can no longer write, so this is the exact offset the
  // resume must ask for.
  const int64_t onDisk = static_cast<int64_t>(fs::file_size(partial));
  ASSERT_GT(onDisk, 0);
  ASSERT_LT(onDisk, static_cast<int64_t>(size));
  // Separates the child's requests from those of the new service.
  const size_t requestsBefore = server->Requests().size();

  server->SetRateLimit(0);
  NewService();
  auto loaded = svc->Call("LoadManifestFromURL", nlohmann::json::array({server->URL("manifest.json")}));
  ASSERT_TRUE(loaded) << loaded.error().Message();
  ASSERT_TRUE(svc->Call("StartDownloads", nlohmann::json::array({{"big_tool"}})));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Job("big_tool").Status, JobStatus::Done) << Job("big_tool").Message;

  EXPECT_EQ(ReadFile(partial), ReadFile(serveDir + "/big.zip"));
  std::vector<testsupport::ServedRequest> fetches;
  auto requests = server->Requests();
  for (size_t i = requestsBefore; i < requests.size(); ++i)
    if (requests[i].path == "big.zip") fetches.push_back(requests[i]);
  ASSERT_EQ(fetches.size(), 1u);
  const auto& resumed = fetches.front();
  // With 7340032 bytes on disk the range is "bytes=7340032-" and the body holds the other 17825792
  // of 25165824.
  EXPECT_EQ(resumed.range, "bytes=" + std::to_string(onDisk) + "-");
  EXPECT_EQ(resumed.status, 206);
  EXPECT_EQ(resumed.bodyBytes, static_cast<int64_t>(size) - onDisk);
}

}  // namespace
}  // namespace mv::testing
