// The pipeline against a catalogue served on loopback with real tar.zst, tar.xz and zip
// packages: downloads, conversion, automatic installation, MD5 mismatch, pause and resume,
// skip, and a service destroyed in the middle of a run.
#include <algorithm>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "integration/pipeline/pipeline_loopback.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class LoopbackCatalogueTest : public LoopbackPipelineTest {
 protected:
  // Gives "id:status" for each job in the order of the job table, so a comparison with ElementsAre
  // checks the order and the number of jobs along with their states.
  std::vector<std::string> Statuses() {
    std::vector<std::string> out;
    for (const JobState& j : svc->GetJobStates()) out.push_back(j.ComponentID + ":" + std::string(JobStatusText(j.Status)));
    return out;
  }
};

// Follows three package formats through one run with conversion on. Just one component is marked
// for installation, so the run must install that one and leave the others at done until
// InstallComponent is called for them.
TEST_F(LoopbackCatalogueTest, DownloadsConvertsAndInstallsMarkedComponents) {
  const std::string zst = MakePackage("console", ".tar.zst", {{"bin/console.sh", "zst"}, {"conf/a.ini", "a=1"}});
  const std::string xz = MakePackage("flasher", ".tar.xz", {{"flash.bin", "xz"}});
  const std::string zip = MakePackage("station", ".zip", {{"station.txt", "zip"}});
  LoadCatalogue(nlohmann::json::array(
      {Entry("android_console", zst, "AndroidConsole"), Entry("firmware_flasher", xz, "Tools/Flasher"),
       Entry("ai_station", zip, "AIStation")}));
  ASSERT_TRUE(svc->Call("SetConvertDownloadsToZip", nlohmann::json::array({true})));
  // An upgrade marks its components for installation right after their download.
  mv::testing::PartsOf(*svc).jobs.MarkAutoInstall({"android_console"});

  ASSERT_TRUE(svc->Call("StartDownloads",
                        nlohmann::json::array({{"android_console", "firmware_flasher", "ai_station"}})));
  ASSERT_TRUE(WaitIdle());
  EXPECT_THAT(Statuses(), ElementsAre("android_console:installed", "firmware_flasher:done", "ai_station:done"));

  // tar packages were converted beside themselves; the zip was left alone.
  EXPECT_EQ(Job("android_console").ZipPath, CachePath("android_console-2.0.1.zip"));
  EXPECT_EQ(Job("firmware_flasher").ZipPath, CachePath("firmware_flasher-2.0.1.zip"));
  EXPECT_EQ(Job("firmware_flasher").Message, "下载完成");
  // The original package stays in the cache next to the zip made from it.
  EXPECT_TRUE(fs::exists(CachePath("firmware_flasher-2.0.1.tar.xz")));
  EXPECT_EQ(Job("ai_station").ZipPath, CachePath("ai_station-2.0.1.zip"));

  EXPECT_EQ(ReadFile(root + "/AndroidConsole/bin/console.sh"), "zst");
  EXPECT_THAT(ReadFile(root + "/AndroidConsole/.mv_installed_version"), HasSubstr("2.0.1"));
  EXPECT_FALSE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall("android_console")) << "the mark is taken by the run";
  EXPECT_FALSE(fs::exists(root + "/Tools/Flasher")) << "unmarked components wait for the page";

  // The page then installs the rest, the converted package included.
  for (const char* id : {"firmware_flasher", "ai_station"}) {
    // The call returns when the installation is over, so its result and the installed files can be
    // checked at once, without WaitIdle.
    auto r = svc->Call("InstallComponent", nlohmann::json::array({id}));
    ASSERT_TRUE(r) << id << ": " << r.error().Message();
  }
  EXPECT_EQ(ReadFile(root + "/Tools/Flasher/flash.bin"), "xz");
  EXPECT_EQ(ReadFile(root + "/AIStation/station.txt"), "zip");
  EXPECT_TRUE(svc->AllDownloadsFinishedOK());

  // A second run finds the verified packages in the cache and fetches nothing.
  const size_t requests = server->Requests().size();
  ASSERT_TRUE(svc->Call("SetConvertDownloadsToZip", nlohmann::json::array({false})));
  // The outer array is the argument list and the inner braces are its one argument, the list of
  // ids. json::array matters here: plain braces around a pair of strings would become an object
  // with the first as key.
  ASSERT_TRUE(svc->Call("StartDownloads", nlohmann::json::array({{"android_console", "ai_station"}})));
  ASSERT_TRUE(WaitIdle());
  // The count was taken just before this run, so a single request of any kind would show.
  EXPECT_EQ(server->Requests().size(), requests);
  // The table now holds only the jobs of this run. android_console ends at done and not at
  // installed, because the first run used up its mark.
  EXPECT_THAT(Statuses(), ElementsAre("android_console:done", "ai_station:done"));
}

TEST_F(LoopbackCatalogueTest, ChecksumMismatchFailsOnlyThatComponent) {
  const std::string good = MakePackage("good", ".zip", {{"g", "g"}});
  const std::string bad = MakePackage("bad", ".tar.zst", {{"b", "b"}});
  const std::string badSha = MakePackage("badsha", ".zip", {{"s", "s"}});
  // Both wrong sums have the right length and only hexadecimal digits, 32 for MD5 and 64 for
  // SHA-256, so it is the comparison with the data that has to fail.
  const std::string wrong = "0123456789abcdef0123456789abcdef";
  const std::string wrongSha(64, 'e');
  // Marked so that the run would install it if the download passed; the missing Bad folder below
  // then shows that a mismatch stops the installation too.
  mv::testing::PartsOf(*svc).jobs.MarkAutoInstall({"bad_tool"});
  // The catalogue's SHA-256 reaches the download: a right one (upper case) passes, a wrong one
  // fails its component as a wrong MD5 does.
  nlohmann::json goodEntry = Entry("good_tool", good, "Good");
  std::string goodSha = SHA256Of(serveDir + "/" + good);
  std::transform(goodSha.begin(), goodSha.end(), goodSha.begin(), ::toupper);
  goodEntry["sha256"] = goodSha;
  nlohmann::json shaEntry = Entry("sha_tool", badSha, "Sha");
  shaEntry["sha256"] = wrongSha;
  LoadCatalogue(nlohmann::json::array({Entry("bad_tool", bad, "Bad", wrong), goodEntry, shaEntry}));
  // A failing component comes first and another last, so the good one between them shows that a
  // failure does not end the run.
  ASSERT_TRUE(svc->StartDownloads({"bad_tool", "good_tool", "sha_tool"}));
  ASSERT_TRUE(WaitIdle());
  const JobState failed = Job("bad_tool");
  EXPECT_EQ(failed.Status, JobStatus::Error);
  EXPECT_EQ(failed.Message, "md5 mismatch: got " + MD5Of(serveDir + "/" + bad) + " want " + wrong);
  // The rejected package must not stay in the cache, where a later run could find it.
  EXPECT_FALSE(fs::exists(failed.ZipPath));
  EXPECT_FALSE(fs::exists(root + "/Bad"));
  EXPECT_EQ(Job("good_tool").Status, JobStatus::Done);
  const JobState shaFailed = Job("sha_tool");
  EXPECT_EQ(shaFailed.Status, JobStatus::Error);
  EXPECT_EQ(shaFailed.Message, "SHA-256 mismatch: got " + SHA256Of(serveDir + "/" + badSha) + " want " + wrongSha);
  EXPECT_FALSE(fs::exists(shaFailed.ZipPath));
  // The mark stays for the run that completes the download.
  EXPECT_TRUE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall("bad_tool"));
}

TEST_F(LoopbackCatalogueTest, PauseDuringSecondOfThreeThenResume) {
  const std::string first = MakePackage("first", ".zip", {{"1", "one"}});
  WriteFile(serveDir + "/second.zip", RandomBytes(6u << 20, 2));
  const std::string third = MakePackage("third", ".zip", {{"3", "three"}});
  LoadCatalogue(nlohmann::json::array(
      {Entry("first", first, "First"), Entry("second", "second.zip", "Second"), Entry("third", third, "Third")}));
  server->SetRateLimit(2 << 20);

  ASSERT_TRUE(svc->StartDownloads({"first", "second", "third"}));
  // Waits for received bytes as well as for the status, so that the pause falls in the middle of
  // the body and leaves a partial file that is neither empty nor complete.
  ASSERT_TRUE(WaitForJob("second", [](const JobState& j) { return j.Status == JobStatus::Downloading && j.Received > 0; }));
  ASSERT_TRUE(svc->Call("PauseDownloads", nlohmann::json::array()));
  ASSERT_TRUE(WaitIdle());
  // The pause stops the whole run: the third job has not been started and keeps its pending state.
  EXPECT_THAT(Statuses(), ElementsAre("first:done", "second:paused", "third:pending"));
  EXPECT_EQ(Job("second").Message, "已暂停");
  const std::string partial = Job("second").ZipPath;
  const int64_t kept = static_cast<int64_t>(fs::file_size(partial));
  ASSERT_GT(kept, 0);
  ASSERT_LT(kept, 6 << 20);

  server->SetRateLimit(0);
  ASSERT_TRUE(svc->Call("ResumeDownloads", nlohmann::json::array()));
  ASSERT_TRUE(WaitIdle());
  EXPECT_THAT(Statuses(), ElementsAre("first:done", "second:done", "third:done"));
  EXPECT_EQ(ReadFile(partial), ReadFile(serveDir + "/second.zip"));
  // The first package was not fetched again; the second continued from its partial file.
  std::vector<std::string> ranges;
  // Goes through all requests since the server started, the paused run included, and leaves out
  // the catalogue.
  for (const auto& r : server->Requests())
    if (r.path != "manifest.json") ranges.push_back(r.path + " " + r.range);
  // A request without a range ends in a bare space. If 1048576 bytes were kept, the second request
  // for second.zip must read "second.zip bytes=1048576-". The third package is fetched only after
  // that.
  EXPECT_THAT(ranges, ElementsAre(first + " ", "second.zip ", "second.zip bytes=" + std::to_string(kept) + "-",
                                  third + " "));

  // With all jobs done there is nothing left to resume, which is reported as an error and not as
  // an empty success.
  auto nothing = svc->Call("ResumeDownloads", nlohmann::json::array());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().Message(), "没有待下载项");
}

// A resume issued right after a pause must never be lost, whether the run has not yet seen
// the pause, is ending because of it, or has ended.
TEST_F(LoopbackCatalogueTest, ResumeRightAfterPauseIsNeverLost) {
  WriteFile(serveDir + "/big.zip", RandomBytes(1u << 20, 7));
  LoadCatalogue(nlohmann::json::array({Entry("big_tool", "big.zip", "Big")}));
  // The download has to outlast all the pairs below: once it is done, ResumeDownloads returns an
  // error and the assertion in the loop fails.
  server->SetRateLimit(64 << 10);
  ASSERT_TRUE(svc->StartDownloads({"big_tool"}));
  ASSERT_TRUE(WaitForJob("big_tool", [](const JobState& j) { return j.Received > 0; }));

  // Many pairs are needed because the outcome depends on how far the run has got when the resume
  // arrives, and that differs from one pair to the next.
  for (int i = 0; i < 1000; ++i) {
    svc->PauseDownloads();
    // Every other pair leaves the run a moment to notice the pause.
    if (i % 2) std::this_thread::yield();
    auto resumed = svc->ResumeDownloads();
    ASSERT_TRUE(resumed) << "pair " << i << ": " << resumed.error().Message();
  }
  server->SetRateLimit(0);
  ASSERT_TRUE(WaitIdle(std::chrono::seconds(120)));
  EXPECT_THAT(Statuses(), ElementsAre("big_tool:done"));
  // After so many interruptions a range written twice or left out would show up in the content,
  // even though the job says done.
  EXPECT_EQ(ReadFile(Job("big_tool").ZipPath), ReadFile(serveDir + "/big.zip"));
}

TEST_F(LoopbackCatalogueTest, SkipOfAFailedJob) {
  // The missing entry is made from a package that exists, and then its url is pointed at a name
  // that is not in the served folder. The download therefore fails with 404 before there is any
  // data to check.
  const std::string ok = MakePackage("ok", ".zip", {{"o", "o"}});
  auto missing = Entry("missing_tool", ok, "Missing");
  missing["url"] = server->URL("gone.zip");
  LoadCatalogue(nlohmann::json::array({missing, Entry("ok_tool", ok, "Ok")}));
  ASSERT_TRUE(svc->StartDownloads({"missing_tool", "ok_tool"}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Job("missing_tool").Status, JobStatus::Error);
  EXPECT_EQ(Job("missing_tool").Message, "download http 404");
  // A failed job keeps this false; once the job is skipped below, the same call gives true
  // although the package was never fetched.
  EXPECT_FALSE(svc->AllDownloadsFinishedOK());

  ASSERT_TRUE(svc->Call("SkipComponent", nlohmann::json::array({"missing_tool"})));
  EXPECT_EQ(Job("missing_tool").Status, JobStatus::Skipped);
  // Reads the newest progress event, so the skip must be announced to the page and not just
  // recorded in the job table.
  EXPECT_EQ(shell->EventData("dl:progress").back()["message"], "用户跳过");
  EXPECT_TRUE(svc->AllDownloadsFinishedOK());
  auto nothing = svc->Call("ResumeDownloads", nlohmann::json::array());
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().Message(), "没有待下载项");
}

TEST_F(LoopbackCatalogueTest, ServiceDestroyedDuringARunStopsItCleanly) {
  WriteFile(serveDir + "/slow.zip", RandomBytes(8u << 20, 3));
  LoadCatalogue(nlohmann::json::array({Entry("slow_tool", "slow.zip", "Slow")}));
  server->SetRateLimit(1 << 20);
  ASSERT_TRUE(svc->StartDownloads({"slow_tool"}));
  // Received bytes prove that a transfer is under way when the service is destroyed, and that
  // there is data for a partial file.
  ASSERT_TRUE(WaitForJob("slow_tool", [](const JobState& j) { return j.Received > 0; }));
  const auto start = std::chrono::steady_clock::now();
  // The destructor runs on this thread, so the time measured includes whatever it waits for.
  // Afterwards svc is null and Job can no longer be asked, which is why the last check looks at
  // the disk.
  svc.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  // The partial file stays for the next run.
  EXPECT_GT(fs::file_size(CachePath("slow_tool-2.0.1.zip")), 0u);
}

}  // namespace
}  // namespace mv::testing
