#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/installation/install_component.h"
#include "unit/pipeline/pipeline_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

using ::testing::ElementsAre;

class DownloadQueueTest : public PipelineTest {};

std::vector<std::string> StatusesOf(const std::vector<JobState>& jobs) {
  std::vector<std::string> out;
  for (const JobState& j : jobs) out.push_back(j.ComponentID + ":" + std::string(JobStatusText(j.Status)));
  return out;
}

TEST_F(DownloadQueueTest, PlansPackagePathsTargetsAndDependencyOrder) {
  auto plugin = MakeComponent("android_ide_plugin", PlaceholderURL("plugin.zip"), "Plugins/android", "plugin");
  auto console = MakeComponent("android_console", PlaceholderURL("c.tar.zst?sig=1"), "Consoles/Android");
  auto idea = MakeComponent("idea_kit", PlaceholderURL("idea.tar.xz"), "IDEA", "ide");
  idea.Size = 4242;
  auto hostile = MakeComponent("tool", PlaceholderURL("t.zip"), "Tool");
  hostile.Version = "../../escape";
  SetCatalogue({console, idea, plugin, hostile});

  ASSERT_TRUE(svc->StartDownloads({"android_ide_plugin", "ghost", "tool", "android_console", "idea_kit"}));
  ASSERT_TRUE(WaitIdle());

  std::vector<JobState> jobs = svc->GetJobStates();
  ASSERT_EQ(jobs.size(), 4u);
  // Ready ids keep their input order; the plugin joins the queue behind them.
  EXPECT_EQ(jobs[0].ComponentID, "tool");
  EXPECT_EQ(jobs[1].ComponentID, "android_console");
  EXPECT_EQ(jobs[2].ComponentID, "idea_kit");
  EXPECT_EQ(jobs[3].ComponentID, "android_ide_plugin");

  EXPECT_EQ(jobs[1].ZipPath, CachePath("android_console-1.2.0.tar.zst"));
  EXPECT_EQ(jobs[1].TargetDir, Under("Consoles/Android"));
  EXPECT_EQ(jobs[2].ZipPath, CachePath("idea_kit-1.2.0.tar.xz"));
  // A version from the catalogue never moves the package out of the cache.
  EXPECT_EQ(jobs[0].ZipPath, CachePath("tool-.._.._escape.zip"));
  EXPECT_EQ(jobs[2].Total, 4242);
  EXPECT_EQ(jobs[2].Name, "idea_kit name");
  EXPECT_EQ(jobs[2].Version, "1.2.0");
  for (const JobState& j : jobs) {
    SCOPED_TRACE(j.ComponentID);
    EXPECT_EQ(j.Status, JobStatus::Done);
    EXPECT_EQ(j.Message, "下载完成");
    EXPECT_EQ(j.Percent, 100);
    EXPECT_TRUE(std::filesystem::is_regular_file(j.ZipPath));
  }
  EXPECT_FALSE(std::filesystem::exists(tmp / "escape.zip"));
}

// Whether a job is a plugin's is fixed with the job: its install row keeps the hint on
// installing a plugin by hand after another catalogue, without the component, is loaded.
TEST_F(DownloadQueueTest, AJobKeepsItsPluginMarkAfterTheCatalogueChanges) {
  SetCatalogue({MakeComponent("helper", PlaceholderURL("h.zip"), "Plugins/helper", "plugin"),
                MakeComponent("android_ide_plugin", PlaceholderURL("p.zip"), "Plugins/android"),
                MakeComponent("tool", PlaceholderURL("t.zip"), "Tool")});
  ASSERT_TRUE(svc->StartDownloads({"helper", "android_ide_plugin", "tool"}));
  ASSERT_TRUE(WaitIdle());
  SetCatalogue({MakeComponent("other", PlaceholderURL("o.zip"), "Other")});

  std::map<std::string, bool> marks;
  for (const JobState& j : svc->GetJobStates()) marks[j.ComponentID] = nlohmann::json(j).at("ide_plugin").get<bool>();
  EXPECT_EQ(marks, (std::map<std::string, bool>{{"helper", true}, {"android_ide_plugin", true}, {"tool", false}}));
}

TEST_F(DownloadQueueTest, PlaceholderReportsDemoPackageWithoutNetwork) {
  SetCatalogue({MakeComponent("a", PlaceholderURL("a.zip"))});
  ASSERT_TRUE(svc->StartDownloads({"a"}));
  ASSERT_TRUE(WaitIdle());
  std::vector<std::string> messages;
  for (const nlohmann::json& e : shell->EventData("dl:progress"))
    messages.push_back(e["status"].get<std::string>() + "/" + e["message"].get<std::string>());
  EXPECT_THAT(messages, ElementsAre("downloading/下载中", "downloading/生成演示包", "done/下载完成", "done/下载完成"));
  EXPECT_GT(std::filesystem::file_size(CachePath("a-1.2.0.zip")), 0u);
}

// Records, at every "done" report, whether the run still held the component's claim.
class ClaimAtDoneShell : public FakeShellApp {
 public:
  void Emit(std::string_view event, const nlohmann::json& data) override {
    if (event == "dl:progress" && data.value("status", "") == "done" && service) {
      const std::string id = data.value("component_id", "");
      std::lock_guard lock(seenMu);
      seen.push_back(id + (mv::testing::PartsOf(*service).claims.HeldFor(id) ? ":held" : ":free"));
    }
    FakeShellApp::Emit(event, data);
  }
  DownloaderService* service = nullptr;
  std::mutex seenMu;
  std::vector<std::string> seen;
};

// The page and the command line install a job as soon as they see it "done"; a claim still
// held by the run at that moment refuses the installation.
TEST_F(DownloadQueueTest, AJobShownDoneIsFreeToInstall) {
  auto watching = std::make_shared<ClaimAtDoneShell>();
  watching->service = svc.get();
  svc->attachRuntime(watching, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  SetCatalogue({MakeComponent("a", PlaceholderURL("a.zip"))});
  ASSERT_TRUE(svc->StartDownloads({"a"}));
  ASSERT_TRUE(WaitIdle());
  std::lock_guard lock(watching->seenMu);
  EXPECT_THAT(watching->seen, ElementsAre("a:free", "a:free"));
  EXPECT_TRUE(svc->InstallComponent("a"));
}

TEST_F(DownloadQueueTest, StartRefusalsAndTheRunningClaim) {
  SetCatalogue({MakeComponent("a", PlaceholderURL("a.zip"))});
  ASSERT_TRUE(svc->StartDownloads({"a"}));
  ASSERT_TRUE(WaitIdle());

  // None of the ids in the catalogue: refused, and the previous run's jobs stay.
  auto none = svc->StartDownloads({"ghost"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().Message(), "没有可下载的组件");
  EXPECT_THAT(StatusesOf(svc->GetJobStates()), ElementsAre("a:done"));
  EXPECT_FALSE(mv::testing::QueueOf(*svc).Active()) << "a refused start must release its claim";

  // An active run refuses a second start and keeps its own claim.
  ASSERT_TRUE(mv::testing::RunOf(*svc).TryBegin());
  auto busy = svc->StartDownloads({"a"});
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().Message(), "下载已在进行中");
  EXPECT_TRUE(mv::testing::QueueOf(*svc).Active());
  mv::testing::RunOf(*svc).Abandon();

  SetRoot("  ");
  auto noRoot = svc->StartDownloads({"a"});
  ASSERT_FALSE(noRoot);
  EXPECT_EQ(noRoot.error().Message(), "请先设置安装目录");
}

TEST_F(DownloadQueueTest, ConcurrentStartsGiveOneRun) {
  std::vector<manifest::Component> components;
  std::vector<std::string> ids;
  for (int i = 0; i < 20; ++i) {
    components.push_back(MakeComponent("c" + std::to_string(i), PlaceholderURL("c.zip")));
    ids.push_back(components.back().ID);
  }
  SetCatalogue(components);
  std::atomic<int> accepted{0}, refused{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      auto r = svc->Call("StartDownloads", nlohmann::json::array({ids}));
      if (r) accepted++;
      else if (r.error().Message() == "下载已在进行中") refused++;
    });
  for (auto& t : callers) t.join();
  ASSERT_TRUE(WaitIdle());
  // A start that comes after the first run ended may be accepted too; never two at once.
  EXPECT_GE(accepted.load(), 1);
  EXPECT_EQ(accepted.load() + refused.load(), 4);
  EXPECT_TRUE(svc->AllDownloadsFinishedOK());
}

TEST_F(DownloadQueueTest, FailedComponentDoesNotStopTheRunAndResumeRetriesIt) {
  auto empty = MakeComponent("empty", "   ");
  SetCatalogue({empty, MakeComponent("b", PlaceholderURL("b.zip"))});
  ASSERT_TRUE(svc->StartDownloads({"empty", "b"}));
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Job("empty").Status, JobStatus::Error);
  EXPECT_EQ(Job("empty").Message, "下载地址为空");
  EXPECT_EQ(Job("b").Status, JobStatus::Done);
  EXPECT_EQ(mv::testing::PartsOf(*svc).jobs.WaitingIDs(), std::vector<std::string>{"empty"});

  // The component left the catalogue meanwhile: the retry reports it.
  SetCatalogue({MakeComponent("b", PlaceholderURL("b.zip"))});
  ASSERT_TRUE(svc->ResumeDownloads());
  // However soon the caller looks, the old failure is never read as the resume's outcome.
  EXPECT_NE(Job("empty").Message, "下载地址为空");
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Job("empty").Status, JobStatus::Error);
  EXPECT_EQ(Job("empty").Message, "组件不存在");

  // Back in the catalogue with an address: "pending" / "重试", then fetched.
  SetCatalogue({MakeComponent("empty", PlaceholderURL("e.zip")), MakeComponent("b", PlaceholderURL("b.zip"))});
  svc->PauseDownloads();  // resume clears it
  ASSERT_TRUE(svc->ResumeDownloads());
  ASSERT_TRUE(WaitIdle());
  EXPECT_EQ(Job("empty").Status, JobStatus::Done);

  auto nothing = svc->ResumeDownloads();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().Message(), "没有待下载项");
  EXPECT_FALSE(mv::testing::QueueOf(*svc).Active());
}

TEST_F(DownloadQueueTest, SkipMarksTheJobAndTheRunPassesItBy) {
  SetCatalogue({MakeComponent("a", "  "), MakeComponent("b", PlaceholderURL("b.zip"))});
  ASSERT_TRUE(svc->StartDownloads({"a", "b"}));
  ASSERT_TRUE(WaitIdle());
  ASSERT_EQ(Job("a").Status, JobStatus::Error);

  size_t before = shell->EventData("dl:progress").size();
  svc->SkipComponent("a");
  svc->SkipComponent("ghost");
  auto events = shell->EventData("dl:progress");
  ASSERT_EQ(events.size(), before + 1);
  EXPECT_EQ(events.back()["status"], "skipped");
  EXPECT_EQ(events.back()["message"], "用户跳过");
  EXPECT_TRUE(svc->AllDownloadsFinishedOK());
  auto nothing = svc->ResumeDownloads();
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().Message(), "没有待下载项");
}

TEST_F(DownloadQueueTest, AutoInstallMarks) {
  mv::testing::PartsOf(*svc).jobs.MarkAutoInstall({"a", "  ", "", " b "});
  EXPECT_FALSE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall("b"));  // stored untrimmed
  EXPECT_TRUE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall(" b "));
  EXPECT_TRUE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall("a"));
  EXPECT_FALSE(mv::testing::PartsOf(*svc).jobs.TakeAutoInstall("a"));
  EXPECT_FALSE(mv::testing::PartsOf(*svc).jobs.AutoInstallMarked(" b "));
}

}  // namespace
}  // namespace mv::testing
