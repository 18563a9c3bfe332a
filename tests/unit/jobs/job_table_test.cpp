#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "support/service_internals.h"

// Records are built with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mv {
namespace {

using nlohmann::json;

class JobTableTest : public ::testing::Test {
 protected:
  // A run's table as StartDownloads leaves it: jobs in order, each "pending".
  void plan(std::initializer_list<std::pair<const char*, const char*>> idsAndStatus) {
    std::vector<JobState> fresh;
    for (const auto& [id, status] : idsAndStatus)
      fresh.push_back(JobState{.ComponentID = id, .Name = std::string("name ") + id, .Status = ParseJobStatus(status).value(), .Total = 100});
    mv::testing::PartsOf(svc).jobs.Replace(std::move(fresh), {});
  }

  std::vector<std::string> ids(const std::vector<JobState>& states) {
    std::vector<std::string> out;
    for (const JobState& s : states) out.push_back(s.ComponentID);
    return out;
  }

  DownloaderService svc{"{}"};
  testing::FakeShell shell;
};

TEST_F(JobTableTest, SetJobChangesTheRecordAndEmitsOneCopyPerCall) {
  shell.AttachTo(svc);
  plan({{"a", "pending"}, {"b", "pending"}});
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) {
    s.Status = JobStatus::Downloading;
    s.Received = 10;
  });
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) { s.Received = 50; });

  auto events = shell.app->EventData("dl:progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["received"], 10);
  EXPECT_EQ(events[1]["received"], 50);
  EXPECT_EQ(events[1]["status"], "downloading");
  EXPECT_EQ(events[1]["component_id"], "a");
  for (const char* key : {"name", "version", "total", "percent", "message", "zip_path", "target_dir"})
    EXPECT_TRUE(events[1].contains(key)) << key;
  EXPECT_EQ(svc.GetJobStates().at(0).Received, 50);
}

TEST_F(JobTableTest, SetJobWithoutAJobOrWithoutAShellSendsNothing) {
  plan({{"a", "pending"}});
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) { s.Message = "no shell yet"; });
  EXPECT_EQ(svc.GetJobStates().at(0).Message, "no shell yet");

  shell.AttachTo(svc);
  bool called = false;
  mv::testing::PartsOf(svc).jobs.Update("missing", [&](JobState&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(shell.app->Events().empty());
}

TEST_F(JobTableTest, EventsAreEmittedAfterTheLockIsReleased) {
  // A receiver reading the table from inside the event would hang if the lock were held.
  struct ReenteringApp : testing::FakeShellApp {
    DownloaderService* svc = nullptr;
    JobStatus seen = JobStatus::Pending;
    void Emit(std::string_view event, const json& data) override {
      seen = svc->GetJobStates().at(0).Status;
      FakeShellApp::Emit(event, data);
    }
  };
  auto app = std::make_shared<ReenteringApp>();
  app->svc = &svc;
  svc.attachRuntime(app, shell.tray, shell.window, shell.allowQuit);
  plan({{"a", "pending"}});
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) { s.Status = JobStatus::Done; });
  EXPECT_EQ(app->seen, JobStatus::Done);
  ASSERT_TRUE(mv::testing::PartsOf(svc).jobs.Skip("a"));
  EXPECT_EQ(app->seen, JobStatus::Skipped);
}

TEST_F(JobTableTest, GetJobStatesFollowsRunOrderAndSkipsClearedJobs) {
  EXPECT_EQ(svc.Call("GetJobStates", json::array()).value(), json::array());
  plan({{"c", "done"}, {"a", "done"}, {"b", "installed"}});
  mv::testing::PartsOf(svc).jobs.MarkAutoInstall({"a", "b"});
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "a", "b"));
  EXPECT_TRUE(svc.AllDownloadsFinishedOK());

  shell.AttachTo(svc);
  mv::testing::PartsOf(svc).jobs.Remove("a");
  EXPECT_TRUE(shell.app->Events().empty());
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "b"));
  EXPECT_FALSE(svc.AllDownloadsFinishedOK());
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.AutoInstallMarked("a"));
  EXPECT_TRUE(mv::testing::PartsOf(svc).jobs.AutoInstallMarked("b"));

  // The run's order keeps the slot: a job put back takes its old place, once.
  mv::testing::PartsOf(svc).jobs.Put(JobState{.ComponentID = "a", .Status = JobStatus::Done});
  mv::testing::PartsOf(svc).jobs.Put(JobState{.ComponentID = "a", .Status = JobStatus::Installed});
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "a", "b"));
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("a")->Status, JobStatus::Installed);
}

TEST_F(JobTableTest, ReplaceKeepsOnlyTheChosenJobsFirstAndDropsRepeats) {
  plan({{"a", "installing"}, {"b", "done"}, {"c", "error"}});
  mv::testing::PartsOf(svc).jobs.Replace({JobState{.ComponentID = "x", .Status = JobStatus::Pending}, JobState{.ComponentID = "a", .Status = JobStatus::Pending},
                      JobState{.ComponentID = "x", .Status = JobStatus::Pending}},
                     [](const std::string& id) { return id == "a"; });
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("a", "x"));
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("a")->Status, JobStatus::Installing) << "a kept job is not overwritten by the new plan";
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.Find("b").has_value());
}

TEST_F(JobTableTest, WaitingAndRetry) {
  plan({{"a", "pending"}, {"b", "paused"}, {"c", "error"}, {"d", "done"}, {"e", "skipped"}});
  EXPECT_THAT(mv::testing::PartsOf(svc).jobs.WaitingIDs(), ::testing::ElementsAre("a", "b", "c"));
  mv::testing::PartsOf(svc).jobs.RetryFailed();
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("c")->Status, JobStatus::Pending);
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("c")->Message, "重试");
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.Skip("ghost"));
}

TEST_F(JobTableTest, AllDownloadsFinishedOKNeedsEveryJobSettled) {
  EXPECT_FALSE(svc.AllDownloadsFinishedOK());
  struct Case {
    const char* status;
    bool ok;
  } cases[] = {{"done", true},     {"installed", true},   {"skipped", true},     {"paused", false},
               {"error", false},   {"pending", false},    {"downloading", false}, {"verifying", false},
               {"installing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    plan({{"x", "done"}, {"y", c.status}, {"z", "skipped"}});
    EXPECT_EQ(svc.AllDownloadsFinishedOK(), c.ok);
    EXPECT_EQ(svc.Call("AllDownloadsFinishedOK", json::array()).value(), c.ok);
  }
}

TEST_F(JobTableTest, ConcurrentUpdatesAndReadsStayConsistent) {
  shell.AttachTo(svc);
  plan({{"a", "downloading"}, {"b", "downloading"}});
  std::thread writer([&] {
    for (int i = 1; i <= 500; ++i)
      mv::testing::PartsOf(svc).jobs.Update(i % 2 ? "a" : "b", [i](JobState& s) {
        s.Received = i;
        s.Percent = ProgressPercent(s.Received, s.Total);
      });
  });
  for (int i = 0; i < 200; ++i) {
    auto states = svc.GetJobStates();
    ASSERT_EQ(states.size(), 2u);
    svc.AllDownloadsFinishedOK();
  }
  writer.join();
  EXPECT_EQ(shell.app->EventData("dl:progress").size(), 500u);
  EXPECT_EQ(svc.GetJobStates()[1].Received, 500);
}

}  // namespace
}  // namespace mv
