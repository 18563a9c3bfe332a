// Installation under faults: an exception on a worker thread, a stamp that cannot be written,
// an old stamp that must be gone before the files it vouches for change.
#include <filesystem>
#include <functional>
#include <map>
#include <new>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/installation/install_component.h"
#include "support/scoped_env.h"
#include "unit/pipeline/pipeline_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

//! The page's event sink, but it throws (as an allocation would) on the first job event with
//! the given status; and it can look at the disk on every event.
class FaultyShell : public FakeShellApp {
 public:
  std::string throwAt;
  std::function<void(const nlohmann::json&)> onJob;

  void Emit(std::string_view event, const nlohmann::json& data) override {
    FakeShellApp::Emit(event, data);
    if (event != "dl:progress") return;
    if (onJob) onJob(data);
    if (!throwAt.empty() && data.value("status", "") == throwAt) {
      throwAt.clear();
      throw std::bad_alloc();
    }
  }
};

class InstallFaultsTest : public PipelineTest {
 public:
  // For the branch table's arrangements.
  using PipelineTest::SetCatalogue;
  using PipelineTest::Under;
  void MakeIdea() {
    WriteFile(Under("IDEA/idea-IC/bin/idea.sh"), "#!/bin/sh\n", 0755);
    WriteFile(Under("IDEA/idea-IC/product-info.json"), R"({"dataDirectoryName":"IdeaIC2026.2"})");
  }

 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    fs::create_directories(root);
    faulty = std::make_shared<FaultyShell>();
    svc->attachRuntime(faulty, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  }

  ScopedHome home{tmp / "home"};
  ScopedEnv xdg{"XDG_DATA_HOME", tmp / "xdg"};
  std::shared_ptr<FaultyShell> faulty;

  std::string Package(const std::string& name, const std::map<std::string, std::string>& files) {
    const std::string src = tmp / ("src-" + name);
    for (const auto& [rel, content] : files) WriteFile(src + "/" + rel, content);
    const std::string zip = CachePath(name);
    MakeZip(src, zip);
    return zip;
  }
  bool ClaimFree(const std::string& id) { return mv::testing::PartsOf(*svc).claims.Take(id, ComponentWork::Installing).has_value(); }
};

// One branch of the installation: its component, the files it unpacks, and where its stamps
// live (each folder with the stamp's file name).
struct Branch {
  std::string name;
  std::function<void(InstallFaultsTest&)> arrange;  // catalogue, folders, an installed old version
  std::string id;
  std::vector<std::pair<std::string, std::string>> stamps;  // (folder under the root, file name)
};

std::vector<Branch> Branches() {
  return {
      {"product",
       [](InstallFaultsTest& t) { t.SetCatalogue({MakeComponent("tool", PlaceholderURL("t.zip"), "Tool")}); },
       "tool",
       {{"Tool", ".mv_installed_version"}}},
      {"disk_image",
       [](InstallFaultsTest& t) {
         t.SetCatalogue({MakeComponent("ios_console", PlaceholderURL("c.zip"), "IosConsole", "center"),
                         MakeComponent("ios_disk_image", PlaceholderURL("d.zip"), "DeveloperDiskImage", "docs")});
         fs::create_directories(t.Under("IosConsole/config/DeveloperDiskImage"));
         fs::create_directories(t.Under("IosConsole/relaydir/config/DeveloperDiskImage"));
       },
       "ios_disk_image",
       {{"IosConsole/relaydir/config/DeveloperDiskImage", ".mv_installed_version"},
        {"IosConsole/config/DeveloperDiskImage", ".mv_installed_version"}}},
      {"plugin",
       [](InstallFaultsTest& t) {
         t.SetCatalogue({MakeComponent("idea_kit", PlaceholderURL("i.zip"), "IDEA", "ide"),
                         MakeComponent("ios_ide_plugin", PlaceholderURL("p.zip"), "Plugins/ios", "plugin")});
         t.MakeIdea();
       },
       "ios_ide_plugin",
       {{"Plugins/ios", ".mv_installed_version.ios_ide_plugin"}}},
  };
}

TEST_F(InstallFaultsTest, EveryBranchDropsTheOldStampBeforeItsFilesChange) {
  for (const Branch& b : Branches()) {
    SCOPED_TRACE(b.name);
    b.arrange(*this);
    for (const auto& [folder, file] : b.stamps) WriteFile(Under(folder + "/" + file), "0.9\n");
    PutJob(b.id, JobStatus::Done, Package(b.id + ".zip", {{"iOS-MorvelantDev/lib/a.jar", "new"}}));
    std::set<std::string> stampsSeenWhileInstalling;
    faulty->onJob = [&](const nlohmann::json& job) {
      if (job.value("status", "") != "installing") return;
      for (const auto& [folder, file] : b.stamps)
        if (fs::exists(Under(folder + "/" + file))) stampsSeenWhileInstalling.insert(folder);
    };
    auto r = svc->InstallComponent(b.id);
    faulty->onJob = nullptr;
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(stampsSeenWhileInstalling.empty()) << "old stamp still there in " << *stampsSeenWhileInstalling.begin();
    for (const auto& [folder, file] : b.stamps) EXPECT_THAT(ReadFile(Under(folder + "/" + file)), HasSubstr("1.2.0"));
  }
}

TEST_F(InstallFaultsTest, AStampThatCannotBeWrittenFailsEveryBranch) {
  for (const Branch& b : Branches()) {
    SCOPED_TRACE(b.name);
    b.arrange(*this);
    std::map<std::string, std::string> files{{"iOS-MorvelantDev/lib/a.jar", "new"}};
    if (b.id == "ios_ide_plugin") {
      // The stamp folder is not where the plugin goes: a folder is put in the stamp's place.
      WriteFile(Under(b.stamps[0].first + "/" + b.stamps[0].second + "/in-the-way"), "");
    } else {
      // The package itself puts a folder where the stamp goes.
      files[b.stamps[0].second + "/in-the-way"] = "";
    }
    PutJob(b.id, JobStatus::Done, Package(b.id + "-blocked.zip", files));
    auto r = svc->InstallComponent(b.id);
    ASSERT_FALSE(r) << "installed without its stamp";
    EXPECT_THAT(r.error().Message(), HasSubstr("安装版本记录"));
    EXPECT_EQ(Job(b.id).Status, JobStatus::Done);
    EXPECT_EQ(Job(b.id).Message, "安装失败");
  }
}

// An exception from below (here the event sink, as an allocation of a hostile size would)
// must not leave any worker thread: the row goes to "error" in Chinese and the claim is freed.
struct ThreadFault {
  std::string name;
  std::string throwAt;  // the job status whose event throws
  bool throughRun;      // UpgradeProduct (the run thread) rather than InstallComponent
  std::string messageStart;
};

TEST_F(InstallFaultsTest, NoExceptionLeavesAWorkerAndTheJobEndsInError) {
  const std::vector<ThreadFault> rows = {
      {"install_call", "installing", false, "安装失败：内部错误"},
      {"run_auto_install", "installing", true, "安装失败：内部错误"},
      {"run_download", "downloading", true, "任务意外中止：内部错误"},
  };
  for (const ThreadFault& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = "tool_" + row.name;
    SetCatalogue({MakeComponent(id, PlaceholderURL(id + ".zip"), "Tool_" + row.name)});
    faulty->throwAt = row.throwAt;
    if (row.throughRun) {
      auto started = svc->UpgradeProduct(id);
      ASSERT_TRUE(started) << started.error().Message();
      ASSERT_TRUE(WaitIdle());
    } else {
      PutJob(id, JobStatus::Done, Package(id + ".zip", {{"bin/tool", "x"}}));
      Result<InstallStepResult> r = Fail("not run");
      EXPECT_NO_THROW(r = svc->InstallComponent(id));
      EXPECT_FALSE(r);
    }
    EXPECT_TRUE(faulty->throwAt.empty()) << "the fault was never met";
    EXPECT_EQ(Job(id).Status, JobStatus::Error);
    EXPECT_THAT(Job(id).Message, StartsWith(row.messageStart));
    EXPECT_TRUE(ClaimFree(id));
  }
}

}  // namespace
}  // namespace mv::testing
