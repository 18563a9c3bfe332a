/*
 * Drives the job table inside a DownloaderService and watches it from two sides: the records that
 * GetJobStates returns and the dl:progress events that a FakeShell collects. A test usually fills
 * the table with plan, attaches the shell when events matter, and then changes rows through Update
 * or through named moves such as Done and Skip. Together the tests fix which moves a finished row
 * refuses, how jobs are ordered and replaced, and that a receiver can read the table while it
 * handles an event.
 */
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

// The fixture does not attach the shell itself, so a test chooses whether changes have a receiver,
// and from which point on.
class JobTableTest : public ::testing::Test {
 protected:
  // A run's table as StartDownloads leaves it: jobs in order, each "pending".
  void plan(std::initializer_list<std::pair<const char*, const char*>> idsAndStatus) {
    // value() throws for a word that names no status, so a misspelt status in a plan stops the
    // test instead of becoming some default.
    std::vector<JobState> fresh;
    for (const auto& [id, status] : idsAndStatus)
      fresh.push_back(JobState{.ComponentID = id, .Name = std::string("name ") + id, .Status = ParseJobStatus(status).value(), .Total = 100});
    // With no predicate given, no earlier job is kept, so plan can be called again within a test
    // and a finished row gives way to the new one.
    mv::testing::PartsOf(svc).jobs.Replace(std::move(fresh), {});
  }

  // Reduces the records to their ids in the order given, so that one ElementsAre checks both order
  // and membership.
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

  // The first event still says 10 after the second call has set 50, so an event holds the record
  // as it was at its own call.
  auto events = shell.app->EventData("dl:progress");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0]["received"], 10);
  EXPECT_EQ(events[1]["received"], 50);
  // The second call changed only Received, yet its event carries the whole record, including the
  // status set by the first.
  EXPECT_EQ(events[1]["status"], "downloading");
  EXPECT_EQ(events[1]["component_id"], "a");
  for (const char* key : {"name", "version", "total", "percent", "message", "zip_path", "target_dir"})
    EXPECT_TRUE(events[1].contains(key)) << key;
  EXPECT_EQ(svc.GetJobStates().at(0).Received, 50);
}

// Each move sets the status and the row's text together; a move out of a finished row waits
// for a new run (a fresh table), and a refused move changes and announces nothing.
TEST_F(JobTableTest, EachMoveSetsItsStatusAndTextAndFinishedRowsStayFinished) {
  JobTable& jobs = mv::testing::PartsOf(svc).jobs;
  struct Case {
    const char* from;
    std::function<void(JobTable&)> move;
    const char* status;   // afterwards; the from status when refused
    const char* message;  // afterwards; "" for a refused move
  } cases[] = {
      {"pending", [](JobTable& t) { t.StartDownloading("a", "下载中"); }, "downloading", "下载中"},
      {"downloading", [](JobTable& t) { t.Transferred("a", JobStatus::Downloading, 40, 100, 40, 1000.0, ""); },
       "downloading", "下载中"},
      {"downloading", [](JobTable& t) { t.Transferred("a", JobStatus::Verifying, 0, 100, 0, std::nullopt, "校验中"); },
       "verifying", "校验中"},
      {"verifying", [](JobTable& t) { t.Done("a"); }, "done", "下载完成"},
      {"downloading", [](JobTable& t) { t.Paused("a"); }, "paused", "已暂停"},
      {"paused", [](JobTable& t) { t.Failed("a", "网络错误"); }, "error", "网络错误"},
      {"done", [](JobTable& t) { t.Verifying("a", 10, "转换为 zip"); }, "verifying", "转换为 zip"},
      {"done", [](JobTable& t) { t.Installing("a", "解压中", 30, 3, 10); }, "installing", "解压中"},
      {"installing", [](JobTable& t) { t.Installed("a", "已安装"); }, "installed", "已安装"},
      {"installing", [](JobTable& t) { t.InstallFailed("a"); }, "done", "安装失败"},
      {"installed", [](JobTable& t) { t.Installing("a", "解压中"); }, "installing", "解压中"},
      {"installing", [](JobTable& t) { t.StartDownloading("a", "下载中"); }, "downloading", "下载中"},
      // Refused: a finished row moves on only in a new run.
      {"installed", [](JobTable& t) { t.StartDownloading("a", "下载中"); }, "installed", ""},
      {"installed", [](JobTable& t) { t.Failed("a", "任务意外中止"); }, "installed", ""},
      {"installed", [](JobTable& t) { t.Paused("a"); }, "installed", ""},
      {"skipped", [](JobTable& t) { t.Done("a"); }, "skipped", ""},
      {"skipped", [](JobTable& t) { t.Installing("a", "解压中"); }, "skipped", ""},
  };
  shell.AttachTo(svc);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.status);
    // The row is created directly in the starting status, so no case depends on the moves made
    // before it.
    plan({{"a", c.from}});
    // The marker text shows whether a move touched the row, even where the status stays the same.
    // This Update sends an event of its own, which is why the events are cleared after it.
    jobs.Update("a", [](JobState& j) { j.Message = "before"; });
    shell.app->ClearEvents();
    c.move(jobs);
    const JobState row = svc.GetJobStates().at(0);
    EXPECT_EQ(JobStatusText(row.Status), c.status);
    // An empty message stands for a refusal and decides both this check and the next: the marker
    // has to survive and no event may go out. Otherwise the new text and exactly one event are
    // expected.
    EXPECT_EQ(row.Message, *c.message ? c.message : "before");
    EXPECT_EQ(shell.app->EventData("dl:progress").size(), *c.message ? 1u : 0u);
    // Only the transfer that reports 40 of 100 bytes also passes a speed, 1000.0. Rows that reach
    // downloading through StartDownloading have none yet, and the count of 40 tells the two apart.
    EXPECT_EQ(row.BytesPerSecond.has_value(), row.Status == JobStatus::Downloading && row.Received == 40);
  }
  // The move the table refuses, by the word.
  for (const JobStatus from : {JobStatus::Installed, JobStatus::Skipped})
    EXPECT_FALSE(JobMayMove(from, JobStatus::Downloading)) << from;
  // An installed row may be installed again, although it may not go back to downloading.
  EXPECT_TRUE(JobMayMove(JobStatus::Installed, JobStatus::Installing));
}

// A row confirmed "done" after its claim went is left to the installation that took it.
TEST_F(JobTableTest, ConfirmDoneTouchesOnlyARowStillDone) {
  JobTable& jobs = mv::testing::PartsOf(svc).jobs;
  // plan sets neither a message nor a percentage, so the text and the 100 found on b come from
  // ConfirmDone.
  plan({{"a", "installing"}, {"b", "done"}});
  jobs.ConfirmDone("a");
  jobs.ConfirmDone("b");
  EXPECT_EQ(svc.GetJobStates().at(0).Status, JobStatus::Installing);
  EXPECT_EQ(svc.GetJobStates().at(1).Message, "下载完成");
  EXPECT_EQ(svc.GetJobStates().at(1).Percent, 100);
}

TEST_F(JobTableTest, SetJobWithoutAJobOrWithoutAShellSendsNothing) {
  plan({{"a", "pending"}});
  // With nowhere to send an event, the change must still be stored in the record.
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) { s.Message = "no shell yet"; });
  EXPECT_EQ(svc.GetJobStates().at(0).Message, "no shell yet");

  shell.AttachTo(svc);
  bool called = false;
  // There is no record to hand over for an unknown id, so the callback must not run.
  mv::testing::PartsOf(svc).jobs.Update("missing", [&](JobState&) { called = true; });
  EXPECT_FALSE(called);
  // This also shows that the change made before the shell was attached is not delivered late.
  EXPECT_TRUE(shell.app->Events().empty());
}

TEST_F(JobTableTest, EventsAreEmittedAfterTheLockIsReleased) {
  // A receiver reading the table from inside the event would hang if the lock were held.
  struct ReenteringApp : testing::FakeShellApp {
    DownloaderService* svc = nullptr;
    JobStatus seen = JobStatus::Pending;
    // Reads the table before passing the event on, so seen holds what a receiver would find at
    // that moment: the change must already be stored.
    void Emit(std::string_view event, const json& data) override {
      seen = svc->GetJobStates().at(0).Status;
      FakeShellApp::Emit(event, data);
    }
  };
  auto app = std::make_shared<ReenteringApp>();
  app->svc = &svc;
  // Takes the place of AttachTo, so that the reentering app receives the events while the other
  // parts still come from shell.
  svc.attachRuntime(app, shell.tray, shell.window, shell.allowQuit);
  plan({{"a", "pending"}});
  mv::testing::PartsOf(svc).jobs.Update("a", [](JobState& s) { s.Status = JobStatus::Done; });
  EXPECT_EQ(app->seen, JobStatus::Done);
  ASSERT_TRUE(mv::testing::PartsOf(svc).jobs.Skip("a"));
  EXPECT_EQ(app->seen, JobStatus::Skipped);
}

TEST_F(JobTableTest, GetJobStatesFollowsRunOrderAndSkipsClearedJobs) {
  // Before any run the answer is an empty array, not null.
  EXPECT_EQ(svc.Call("GetJobStates", json::array()).value(), json::array());
  plan({{"c", "done"}, {"a", "done"}, {"b", "installed"}});
  mv::testing::PartsOf(svc).jobs.MarkAutoInstall({"a", "b"});
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "a", "b"));
  EXPECT_TRUE(svc.AllDownloadsFinishedOK());

  // The shell is attached before Remove so that an event would be noticed; removing a job sends
  // none.
  shell.AttachTo(svc);
  mv::testing::PartsOf(svc).jobs.Remove("a");
  EXPECT_TRUE(shell.app->Events().empty());
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "b"));
  // c is done and b is installed, yet the answer turns false: a job cleared from the run counts as
  // not finished.
  EXPECT_FALSE(svc.AllDownloadsFinishedOK());
  // The mark for automatic installation goes with the removed job, while b keeps its own.
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.AutoInstallMarked("a"));
  EXPECT_TRUE(mv::testing::PartsOf(svc).jobs.AutoInstallMarked("b"));

  // The run's order keeps the slot: a job put back takes its old place, once.
  mv::testing::PartsOf(svc).jobs.Put(JobState{.ComponentID = "a", .Status = JobStatus::Done});
  // A second Put with the same id replaces the record and adds no second entry, so a stands once
  // between c and b, with the later status.
  mv::testing::PartsOf(svc).jobs.Put(JobState{.ComponentID = "a", .Status = JobStatus::Installed});
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("c", "a", "b"));
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("a")->Status, JobStatus::Installed);
}

TEST_F(JobTableTest, ReplaceKeepsOnlyTheChosenJobsFirstAndDropsRepeats) {
  plan({{"a", "installing"}, {"b", "done"}, {"c", "error"}});
  // The predicate keeps only a, so b and c disappear. a comes first although the new list starts
  // with x, and the second x is dropped, which leaves a, x.
  mv::testing::PartsOf(svc).jobs.Replace({JobState{.ComponentID = "x", .Status = JobStatus::Pending}, JobState{.ComponentID = "a", .Status = JobStatus::Pending},
                      JobState{.ComponentID = "x", .Status = JobStatus::Pending}},
                     [](const std::string& id) { return id == "a"; });
  EXPECT_THAT(ids(svc.GetJobStates()), ::testing::ElementsAre("a", "x"));
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("a")->Status, JobStatus::Installing) << "a kept job is not overwritten by the new plan";
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.Find("b").has_value());
}

TEST_F(JobTableTest, WaitingAndRetry) {
  plan({{"a", "pending"}, {"b", "paused"}, {"c", "error"}, {"d", "done"}, {"e", "skipped"}});
  // Paused and failed jobs count as waiting along with pending ones; done and skipped jobs do not.
  EXPECT_THAT(mv::testing::PartsOf(svc).jobs.WaitingIDs(), ::testing::ElementsAre("a", "b", "c"));
  mv::testing::PartsOf(svc).jobs.RetryFailed();
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("c")->Status, JobStatus::Pending);
  EXPECT_EQ(mv::testing::PartsOf(svc).jobs.Find("c")->Message, "重试");
  EXPECT_FALSE(mv::testing::PartsOf(svc).jobs.Skip("ghost"));
}

TEST_F(JobTableTest, AllDownloadsFinishedOKNeedsEveryJobSettled) {
  // An empty table gives false, although no job in it is unfinished.
  EXPECT_FALSE(svc.AllDownloadsFinishedOK());
  struct Case {
    const char* status;
    bool ok;
  } cases[] = {{"done", true},     {"installed", true},   {"skipped", true},     {"paused", false},
               {"error", false},   {"pending", false},    {"downloading", false}, {"verifying", false},
               {"installing", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // x and z are settled in each case, so the status of y alone decides the answer.
    plan({{"x", "done"}, {"y", c.status}, {"z", "skipped"}});
    EXPECT_EQ(svc.AllDownloadsFinishedOK(), c.ok);
    // The call by name has to agree with the direct method.
    EXPECT_EQ(svc.Call("AllDownloadsFinishedOK", json::array()).value(), c.ok);
  }
}

TEST_F(JobTableTest, ConcurrentUpdatesAndReadsStayConsistent) {
  shell.AttachTo(svc);
  plan({{"a", "downloading"}, {"b", "downloading"}});
  std::thread writer([&] {
    // Odd numbers go to a and even ones to b, so the last update, 500, lands on b, the row at
    // index 1 that is checked at the end.
    for (int i = 1; i <= 500; ++i)
      mv::testing::PartsOf(svc).jobs.Update(i % 2 ? "a" : "b", [i](JobState& s) {
        s.Received = i;
        s.Percent = ProgressPercent(s.Received, s.Total);
      });
  });
  // These reads overlap the writer's updates; whichever update is under way, both rows must be
  // there.
  for (int i = 0; i < 200; ++i) {
    auto states = svc.GetJobStates();
    ASSERT_EQ(states.size(), 2u);
    svc.AllDownloadsFinishedOK();
  }
  // The counts below are final only once the writer has ended: 500 calls, one event each, none
  // lost or merged.
  writer.join();
  EXPECT_EQ(shell.app->EventData("dl:progress").size(), 500u);
  EXPECT_EQ(svc.GetJobStates()[1].Received, 500);
}

}  // namespace
}  // namespace mv
