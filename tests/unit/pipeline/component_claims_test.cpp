// One claim per component: the claims themselves, and the operations that take them refusing
// each other while an installation is unpacking.
#include <filesystem>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/installation/install_component.h"
#include "unit/pipeline/pipeline_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// Tries every pair of held and requested work on one id. The message names the work that holds the
// claim, not the one being asked for.
TEST(ComponentClaims, SecondClaimIsRefusedWithWhatIsInProgress) {
  struct Case {
    ComponentWork held;
    std::string message;
  } cases[] = {
      {ComponentWork::Installing, "该组件正在安装中，请等待当前安装完成"},
      {ComponentWork::Uninstalling, "该组件正在卸载中，请等待当前卸载完成"},
      {ComponentWork::Upgrading, "该组件正在升级中，请等待当前升级完成"},
      {ComponentWork::Downloading, "该组件正在下载中，请等待当前下载完成"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // A fresh registry for each case, so no claim carries over from the one before.
    ComponentClaims claims;
    auto first = claims.Take("a", c.held);
    ASSERT_TRUE(first.has_value());
    for (ComponentWork second : {ComponentWork::Installing, ComponentWork::Uninstalling, ComponentWork::Upgrading,
                                 ComponentWork::Downloading}) {
      auto refused = claims.Take("a", second);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error().Message(), c.message);
      EXPECT_EQ(refused.error().Code(), ErrorCode::Busy);
    }
    EXPECT_TRUE(claims.Take("b", c.held).has_value()) << "other ids are free";
    first->Release();
    // Release has freed the id although first is still in scope.
    EXPECT_TRUE(claims.Take("a", c.held).has_value());
  }
}

TEST(ComponentClaims, TakeAllIsAllOrNoneAndClaimsFollowTheirOwners) {
  ComponentClaims claims;
  auto installing = claims.Take("b", ComponentWork::Installing);
  ASSERT_TRUE(installing.has_value());
  // The busy id stands between two free ones, so the set can be refused after part of it was
  // looked at; "a" must be free again afterwards.
  auto refused = claims.TakeAll({"a", "b", "c"}, ComponentWork::Downloading);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "该组件正在安装中，请等待当前安装完成");
  EXPECT_FALSE(claims.HeldFor("a").has_value()) << "nothing is kept from a refused set";

  installing->Release();
  {
    // A repeated id counts once: {a, b, a} gives two claims. Taken one by one, the second "a"
    // would be refused by the first.
    auto all = claims.TakeAll({"a", "b", "a"}, ComponentWork::Downloading);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->size(), 2u);
    // Moving the vector hands the claims over; they now live until moved is destroyed at the end
    // of this block.
    std::vector<ComponentClaims::Claim> moved = std::move(*all);
    // Changes the work shown for "a" without letting go of it, so nobody can take the id in
    // between. The claims come in the order of the ids, hence index 0.
    moved[0].Relabel(ComponentWork::Installing);
    EXPECT_EQ(claims.HeldFor("a"), ComponentWork::Installing);
    EXPECT_EQ(claims.HeldFor("b"), ComponentWork::Downloading);
  }
  EXPECT_FALSE(claims.HeldFor("a").has_value()) << "released with their owner";
  EXPECT_FALSE(claims.HeldFor("b").has_value());
}

// Emits are delivered on the installing thread: the action runs once, while "tool" is
// unpacking, so it meets the installation's claim.
class DuringInstallShell : public FakeShellApp {
 public:
  // Has to be set before the installation starts, because Emit calls it without checking that it
  // holds anything.
  std::function<void()> action;
  bool ran = false;
  void Emit(std::string_view event, const nlohmann::json& data) override {
    FakeShellApp::Emit(event, data);
    if (ran || data["component_id"] != "tool" || data["status"] != "installing") return;
    // Set before the call, since the action uses the service and may cause further events that
    // come back through Emit.
    ran = true;
    action();
  }
};

class ClaimsDuringInstallTest : public PipelineTest {
 protected:
  // Leaves "tool" as a finished download with a real package, so a test can install it at once.
  // The base SetUp has to run first, as the lines after it use svc and tmp.
  void SetUp() override {
    PipelineTest::SetUp();
    during = std::make_shared<DuringInstallShell>();
    // Replaces the fixture's shell, so that the installation's events reach the hook.
    svc->attachRuntime(during, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
    SetCatalogue({MakeComponent("tool", PlaceholderURL("tool.zip"), "Tool"),
                  MakeComponent("other", PlaceholderURL("other.zip"), "Other")});
    // The package sits where a new run over "tool" would write its own.
    const std::string src = tmp / "src";
    WriteFile(src + "/bin/tool.sh", "run");
    WriteFile(src + "/README", "hello");
    package = CachePath("tool-1.2.0.zip");
    MakeZip(src, package);
    // Kept in memory to show later that nobody rewrote the package while it was being read.
    packageBytes = ReadFile(package);
    PutJob("tool", JobStatus::Done, package);
  }
  // Shows that the installation ended undisturbed: both files of the package, the version marker
  // and the job's final status.
  void ExpectWholeTree() {
    EXPECT_EQ(ReadFile(root + "/Tool/bin/tool.sh"), "run");
    EXPECT_EQ(ReadFile(root + "/Tool/README"), "hello");
    EXPECT_TRUE(fs::exists(root + "/Tool/.mv_installed_version"));
    EXPECT_EQ(Job("tool").Status, JobStatus::Installed);
  }

  std::shared_ptr<DuringInstallShell> during;
  std::string package;
  std::string packageBytes;
};

TEST_F(ClaimsDuringInstallTest, UninstallAndUpgradeOfTheProductAreRefused) {
  // Empty until the action runs, which separates "was never called" from "was refused".
  std::optional<Result<nlohmann::json>> uninstall, upgrade;
  // Captures locals by reference. That holds because the action runs inside the InstallComponent
  // call below, before they go out of scope.
  during->action = [&] {
    uninstall = svc->Call("UninstallProduct", nlohmann::json::array({"tool"}));
    upgrade = svc->Call("UpgradeProduct", nlohmann::json::array({"tool"}));
  };
  auto installed = svc->InstallComponent("tool");
  ASSERT_TRUE(installed) << installed.error().Message();
  ASSERT_TRUE(during->ran);
  for (const auto* refused : {&uninstall, &upgrade}) {
    ASSERT_TRUE(refused->has_value());
    // The first star reaches the optional, the second the Result in it, which is false when it
    // holds an error.
    ASSERT_FALSE(**refused);
    EXPECT_EQ((*refused)->error().Message(), "该组件正在安装中，请等待当前安装完成");
  }
  ExpectWholeTree();
  EXPECT_FALSE(mv::testing::PartsOf(*svc).jobs.AutoInstallMarked("tool")) << "a refused upgrade marks nothing";
  EXPECT_FALSE(mv::testing::QueueOf(*svc).Active()) << "a refused upgrade leaves no run behind";
  EXPECT_EQ(ReadFile(package), packageBytes);

  // Once the installation has ended, the same uninstall goes through.
  EXPECT_TRUE(svc->Call("UninstallProduct", nlohmann::json::array({"tool"})));
  EXPECT_FALSE(fs::exists(root + "/Tool"));
}

TEST_F(ClaimsDuringInstallTest, StartDownloadsLeavesThePackageBeingReadIntact) {
  // Three requests in turn: the busy component alone, a free one together with it, and the free
  // one alone. The last is accepted, which also shows that the refused mixed request kept no claim
  // on "other".
  std::optional<Result<void>> same, mixed, other;
  during->action = [&] {
    same = svc->StartDownloads({"tool"});
    mixed = svc->StartDownloads({"other", "tool"});
    other = svc->StartDownloads({"other"});
  };
  auto installed = svc->InstallComponent("tool");
  ASSERT_TRUE(installed) << installed.error().Message();
  // The accepted run for "other" can outlast the installation; its job and files are settled only
  // after this wait.
  ASSERT_TRUE(WaitIdle());
  ASSERT_TRUE(during->ran);
  for (const auto* refused : {&same, &mixed}) {
    ASSERT_TRUE(refused->has_value());
    ASSERT_FALSE(**refused);
    EXPECT_EQ((*refused)->error().Message(), "该组件正在安装中，请等待当前安装完成");
  }
  ASSERT_TRUE(other.has_value());
  ASSERT_TRUE(*other) << (*other).error().Message();

  EXPECT_EQ(ReadFile(package), packageBytes) << "the package was rewritten under the installation";
  ExpectWholeTree();
  // The installation's row stays, ahead of the new run's.
  std::vector<std::string> rows;
  // Written as "id:status", so that one comparison covers both the order of the rows and their
  // outcome.
  for (const JobState& j : svc->GetJobStates()) rows.push_back(j.ComponentID + ":" + std::string(JobStatusText(j.Status)));
  EXPECT_THAT(rows, ElementsAre("tool:installed", "other:done"));
}

}  // namespace
}  // namespace mv::testing
