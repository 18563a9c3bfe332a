#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/downloader_service.h"
#include "support/fake_shell.h"

// Records are built with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace mv {
namespace {

using nlohmann::json;

class JobTable : public ::testing::Test {
 protected:
  // A run's table as StartDownloads leaves it: jobs in order, each "pending".
  void plan(std::initializer_list<std::pair<const char*, const char*>> idsAndStatus) {
    std::lock_guard lock(svc.mu);
    svc.jobs.clear();
    svc.order.clear();
    for (const auto& [id, status] : idsAndStatus) {
      svc.order.push_back(id);
      svc.jobs[id] = JobState{.ComponentID = id, .Name = std::string("name ") + id, .Status = status, .Total = 100};
    }
  }

  std::vector<std::string> ids(const std::vector<JobState>& states) {
    std::vector<std::string> out;
    for (const JobState& s : states) out.push_back(s.ComponentID);
    return out;
  }

  DownloaderService svc{"{}"};
  testing::FakeShell shell;
};

TEST_F(JobTable, SetJobChangesTheRecordAndEmitsOneCopyPerCall) {
  shell.AttachTo(svc);
  plan({{"a", "pending"}, {"b", "pending"}});
  svc.setJob("a", [](JobState& s) {
    s.Status = jobstatus::Downloading;
    s.Received = 10;
  });
  svc.setJob("a", [](JobState& s) { s.Received = 50; });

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

TEST_F(JobTable, SetJobWithoutAJobOrWithoutAShellSendsNothing) {
  plan({{"a", "pending"}});
  svc.setJob("a", [](JobState& s) { s.Message = "no shell yet"; });
  EXPECT_EQ(svc.GetJobStates().at(0).Message, "no shell yet");

  shell.AttachTo(svc);
  bool called = false;
  svc.setJob("missing", [&](JobState&) { called = true; });
  EXPECT_FALSE(called);
  EXPECT_TRUE(shell.app->Events().empty());
}

TEST_F(JobTable, EventsAreEmittedAfterTheLockIsReleased) {
  struct ReenteringApp : testing::FakeShellApp {
    DownloaderService* svc = nullptr;
    bool lockFree = false;
    void Emit(std::string_view event, const json& data) override {
      lockFree = svc->mu.try_lock();
      if (lockFree) svc->mu.unlock();
      FakeShellApp::Emit(event, data);
    }
  };
  auto app = std::make_shared<ReenteringApp>();
  app->svc = &svc;
  svc.attachRuntime(app, shell.tray, shell.window, shell.allowQuit);
  plan({{"a", "pending"}});
  svc.setJob("a", [](JobState& s) { s.Status = jobstatus::Done; });
  EXPECT_TRUE(app->lockFree);
}

TEST_F(JobTable, GetJobStatesFollowsRunOrderAndSkipsClearedJobs) {
  EXPECT_EQ(svc.Call("GetJobStates", json::array()).value(), json::array());
  plan({{"c", "done"}, {"a", "done"}, {"b", "installed"}});
  {
    std::lock_guard lock(svc.mu);
    svc.autoInstallAfter["a"] = true;
    svc.autoInstallAfter["b"] = true;
  }
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "a", "b"));
  EXPECT_TRUE(svc.AllDownloadsFinishedOK());

  shell.AttachTo(svc);
  svc.clearComponentJob("a");
  EXPECT_TRUE(shell.app->Events().empty());
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "b"));
  EXPECT_FALSE(svc.AllDownloadsFinishedOK());
  std::lock_guard lock(svc.mu);
  EXPECT_EQ(svc.order.size(), 3u);
  EXPECT_FALSE(svc.autoInstallAfter.contains("a"));
  EXPECT_TRUE(svc.autoInstallAfter.contains("b"));
}

TEST_F(JobTable, AllDownloadsFinishedOKNeedsEveryJobSettled) {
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

TEST_F(JobTable, ConcurrentUpdatesAndReadsStayConsistent) {
  shell.AttachTo(svc);
  plan({{"a", "downloading"}, {"b", "downloading"}});
  std::thread writer([&] {
    for (int i = 1; i <= 500; ++i)
      svc.setJob(i % 2 ? "a" : "b", [i](JobState& s) {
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
