/*
 * Checks the step that turns a downloaded package into a zip by planting jobs straight into the
 * service's store and calling the queue, so no download runs. Each test points a job at a path,
 * asks for the conversion, then compares the job and the captured events, and in some cases the
 * folder. The setting must be switched on first, because a fresh service leaves packages as they
 * are.
 */
#include <gtest/gtest.h>

#include "core/service/downloader_service.h"
#include "support/archive_maker.h"
#include "support/fake_shell.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv {
namespace {

using mv::testing::TempDir;

class ConvertDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    shell_.AttachTo(svc_);
    ASSERT_TRUE(mv::testing::WriteTarZst(dir_ / "pkg-1.0.tar.zst",
                                         {mv::testing::FolderEntry("bin/"), mv::testing::FileEntry("bin/tool", "hi\n")}));
  }
  void AddJob(const std::string& id, const std::string& zipPath) {
    // Starts as Downloading, so a job that was passed over can be told from a converted one, which
    // ends as Verifying.
    mv::testing::PartsOf(svc_).jobs.Put(JobState{.ComponentID = id, .Status = JobStatus::Downloading, .ZipPath = zipPath});
  }
  // Returns a snapshot by value: call it again after a conversion to see the change.
  JobState Job(const std::string& id) {
    return mv::testing::PartsOf(svc_).jobs.Find(id).value();
  }

  // Declared first, so destroyed last: the folder outlives the service and shell.
  TempDir dir_;
  DownloaderService svc_{""};
  mv::testing::FakeShell shell_;
};

TEST_F(ConvertDownload, ConvertsTarPackagesWhenSwitchedOn) {
  AddJob("tool", dir_ / "pkg-1.0.tar.zst");
  // Success does not mean converted: with the setting off the call also succeeds, hence the checks
  // on path and events.
  ASSERT_TRUE(mv::testing::QueueOf(svc_).maybeConvertDownloadToZip("tool"));
  EXPECT_EQ(Job("tool").ZipPath, dir_ / "pkg-1.0.tar.zst");
  EXPECT_TRUE(shell_.app->Events().empty());

  ASSERT_TRUE(svc_.Call("SetConvertDownloadsToZip", nlohmann::json::array({true})));
  EXPECT_EQ(*svc_.Call("GetConvertDownloadsToZip", nlohmann::json::array()), true);
  ASSERT_TRUE(mv::testing::QueueOf(svc_).maybeConvertDownloadToZip("tool"));
  JobState job = Job("tool");
  EXPECT_EQ(job.ZipPath, dir_ / "pkg-1.0.zip");
  EXPECT_EQ(job.Message, "已转换为 zip");
  EXPECT_EQ(job.Status, JobStatus::Verifying);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "pkg-1.0.zip"));

  auto events = shell_.app->EventData("dl:progress");
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["status"], "verifying");
  EXPECT_EQ(events.front()["message"], "转换为 zip…");
  EXPECT_EQ(events.front()["percent"], 0);
  for (const auto& e : events) EXPECT_EQ(e["status"], "verifying");
  EXPECT_EQ(events.back()["zip_path"], dir_ / "pkg-1.0.zip");
}

TEST_F(ConvertDownload, OtherKindsAndMissingJobsAreLeftAlone) {
  svc_.SetConvertDownloadsToZip(true);
  for (const char* name : {"p.tar.gz", "p.zip", "p.exe", "  "}) {
    SCOPED_TRACE(name);
    // The blank name is the path itself; joined to the folder it would no longer be blank.
    AddJob(name, *name == ' ' ? name : dir_ / name);
    ASSERT_TRUE(mv::testing::QueueOf(svc_).maybeConvertDownloadToZip(name));
    EXPECT_EQ(Job(name).Status, JobStatus::Downloading);
  }
  ASSERT_TRUE(mv::testing::QueueOf(svc_).maybeConvertDownloadToZip("no-such-job"));
  EXPECT_TRUE(shell_.app->Events().empty());
}

TEST_F(ConvertDownload, FailureIsReturnedAndThePackageStays) {
  svc_.SetConvertDownloadsToZip(true);
  mv::testing::WriteFile(dir_ / "bad-1.0.tar.xz", "garbage");
  AddJob("bad", dir_ / "bad-1.0.tar.xz");
  auto r = mv::testing::QueueOf(svc_).maybeConvertDownloadToZip("bad");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("解压失败: ")) << r.error().Message();
  EXPECT_EQ(Job("bad").ZipPath, dir_ / "bad-1.0.tar.xz");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "bad-1.0.tar.xz"));
  // A failed conversion must not leave a partial zip behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "bad-1.0.zip"));
}

}  // namespace
}  // namespace mv
