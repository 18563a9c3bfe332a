// Writers that share folders or an install root keep off each other: claims that cover the
// folders a component writes (the disk image writes inside the iOS consoles), and the root's
// lock against a second service, which stands for a second process (its lock file is opened
// apart, exactly as another process's would be).
#include <filesystem>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/path_rules.h"
#include "core/service/installation/install_component.h"
#include "unit/pipeline/pipeline_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Each row is tried two ways: as a fresh Take beside a held claim, then as a Widen of a claim
// taken without folders. Both must give the same answer. Folders overlap when they are equal or
// when either one lies inside the other, so the check has to work in both directions.
TEST(ComponentClaims, FoldersThatOverlapAreHeldByOneClaimAtATime) {
  const std::string root = SystemPath(fs::temp_directory_path().string() + "/R");
  auto at = [&](const std::string& rel) { return pathrules::Join(root, pathrules::ToStyleSeparators(rel)); };
  // The message names the component that holds the claim and the work it is doing, not the one
  // asking. That is why every refusal below expects this one text although ios_console makes the
  // request.
  const std::string busy = "「ios_disk_image」正在安装，它使用的文件夹与此操作重叠，请等它完成后再试";
  // One overlapping pair among several folders is enough to refuse the whole request. IosConsole
  // and IosConsole2 must not count as overlapping, so comparing the paths as bare text prefixes
  // would be wrong: the match has to end at a separator.
  struct Case {
    const char* name;
    std::vector<std::string> held;
    std::vector<std::string> asked;
    bool refused;
  } cases[] = {
      {"the same folder", {at("IosConsole")}, {at("IosConsole")}, true},
      {"a folder inside the held one", {at("IosConsole")}, {at("IosConsole/config/DeveloperDiskImage")}, true},
      {"a folder around the held one", {at("IosConsole/config/DeveloperDiskImage")}, {at("IosConsole")}, true},
      {"the root around everything", {at("IosConsole")}, {root}, true},
      {"one of several", {at("A"), at("IosOfflineConsole")}, {at("B"), at("IosOfflineConsole/relaydir")}, true},
      {"a sibling whose name starts the same", {at("IosConsole")}, {at("IosConsole2")}, false},
      {"separate folders", {at("IosConsole")}, {at("Tools/Flasher")}, false},
      {"a claim without folders", {at("IosConsole")}, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComponentClaims claims;
    // The holder stays in scope until the end of the case, so the second Take meets a claim that
    // is still held.
    auto holder = claims.Take("ios_disk_image", ComponentWork::Installing, c.held);
    ASSERT_TRUE(holder.has_value());
    auto asked = claims.Take("ios_console", ComponentWork::Uninstalling, c.asked);
    EXPECT_EQ(!asked.has_value(), c.refused);
    if (!asked) {
      EXPECT_EQ(asked.error().Message(), busy);
      EXPECT_EQ(asked.error().Code(), ErrorCode::Busy);
      EXPECT_FALSE(claims.HeldFor("ios_console").has_value()) << "a refused claim holds nothing";
    }

    // Widening a held claim over the same folders is refused the same way and changes nothing.
    ComponentClaims later;
    // A separate table keeps the claims of the first half out of this one, where ios_console may
    // already hold its folders.
    auto first = later.Take("ios_disk_image", ComponentWork::Installing, c.held);
    // Taken without folders, this claim overlaps nothing and succeeds in every row, even beside
    // the folders held by ios_disk_image.
    auto run = later.Take("ios_console", ComponentWork::Downloading);
    ASSERT_TRUE(first.has_value() && run.has_value());
    auto widened = run->Widen(ComponentWork::Installing, c.asked);
    EXPECT_EQ(!widened.has_value(), c.refused);
    // Work and folders change together or not at all: after a refused Widen the claim still reads
    // Downloading.
    EXPECT_EQ(later.HeldFor("ios_console"), c.refused ? ComponentWork::Downloading : ComponentWork::Installing);
    // Rows with no asked folders are left out, because a third claim over an empty list overlaps
    // nothing and would be granted.
    if (!c.refused && !c.asked.empty())
      EXPECT_FALSE(later.Take("third", ComponentWork::Installing, c.asked).has_value())
          << "a widened claim holds its new folders";
  }
}

// Runs action once, on the installing thread, when `watched` starts unpacking.
class DuringInstallShell : public FakeShellApp {
 public:
  std::string watched;
  std::function<void()> action;
  bool ran = false;
  void Emit(std::string_view event, const json& data) override {
    FakeShellApp::Emit(event, data);
    if (ran || data["component_id"] != watched || data["status"] != "installing") return;
    // Set before the action runs: the action calls back into the service, and events from those
    // calls arrive here again and must not start it a second time.
    ran = true;
    action();
  }
};

class WritersTest : public PipelineTest {
 protected:
  void SetUp() override {
    // The base has to run first, since it creates svc and sets its root. The service is then
    // attached again, so that its events reach the shell that can run an action in the middle of
    // an installation.
    PipelineTest::SetUp();
    during = std::make_shared<DuringInstallShell>();
    svc->attachRuntime(during, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
    SetCatalogue(Components());
  }
  // Static and built afresh on each call, so a second service can be given the same catalogue as
  // svc.
  static std::vector<manifest::Component> Components() {
    return {MakeComponent("ios_console", PlaceholderURL("c.zip"), "IosConsole"),
            MakeComponent("ios_disk_image", PlaceholderURL("d.zip"), "DiskImage"),
            MakeComponent("offline-signed-ipa", PlaceholderURL("i.zip"), "SignedIpa"),
            MakeComponent("tool", PlaceholderURL("t.zip"), "Tool"),
            MakeComponent("other", PlaceholderURL("o.zip"), "Other")};
  }
  //! A downloaded package for id in the cache, its job "done".
  std::string Downloaded(DownloaderService& service, const std::string& id, const std::string& file) {
    // One source folder per id, so that a package holds only its own file.
    const std::string src = tmp / ("src-" + id);
    // The file's content is the id, which lets a test tell from an installed file which package it
    // came from.
    WriteFile(src + "/" + file, id);
    // The name joins id and the version that MakeComponent sets: "tool" gives
    // Downloader/cache/tool-1.2.0.zip under the root.
    const std::string package = CachePath(id + "-1.2.0.zip");
    MakeZip(src, package);
    JobState j;
    j.ComponentID = id;
    j.Status = JobStatus::Done;
    j.ZipPath = package;
    // The row goes to the service passed in, whereas PutJob writes to svc; the cache folder is the
    // same for both, as they share the root.
    mv::testing::PartsOf(service).jobs.Put(j);
    return package;
  }
  std::shared_ptr<DuringInstallShell> during;
};

// An operation tried while another writer works, and whether it must be refused.
struct WriterCall {
  const char* name;
  std::function<Result<json>()> call;
  bool refused;
  // Empty until the call has run, so a call that was never made fails ExpectRefusals instead of
  // passing for one that went ahead.
  std::optional<Result<json>> result;
};

// Each call ran; the refused ones carry exactly the busy message, the others went ahead.
template <size_t N>
void ExpectRefusals(const WriterCall (&calls)[N], const std::string& busy) {
  for (const WriterCall& c : calls) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.result.has_value());
    EXPECT_EQ(!*c.result, c.refused);
    // The message is read only when there is an error to read; a call that wrongly succeeded has
    // already failed the line above.
    if (c.refused && !*c.result) EXPECT_EQ(c.result->error().Message(), busy);
  }
}

// The disk image's own target folder is DiskImage, yet its file is expected inside IosConsole. Its
// claim must therefore cover the console's folder too, or the uninstall would pull that folder
// away in the middle of the writing.
TEST_F(WritersTest, AConsoleIsNotRemovedWhileItsDiskImageInstalls) {
  WriteFile(root + "/IosConsole/IosConsole.exe", "console");
  fs::create_directories(root + "/IosConsole/config/DeveloperDiskImage");
  Downloaded(*svc, "ios_disk_image", "16.0/DeveloperDiskImage.dmg");
  Downloaded(*svc, "offline-signed-ipa", "app.ipa");
  const std::string busy = "「ios_disk_image」正在安装，它使用的文件夹与此操作重叠，请等它完成后再试";

  WriterCall calls[] = {
      {"uninstall of the console", [&] { return svc->Call("UninstallProduct", json::array({"ios_console"})); }, true},
      {"the signed IPA package, which seeds the same consoles",
       [&] { return svc->Call("InstallComponent", json::array({"offline-signed-ipa"})); }, true},
      {"uninstall of an unrelated product", [&] { return svc->Call("UninstallProduct", json::array({"tool"})); },
       false},
  };
  during->watched = "ios_disk_image";
  // Runs inside InstallComponent below, so all three calls are made while the disk image's claim
  // is held; their results are judged after it returns.
  during->action = [&] {
    for (WriterCall& c : calls) c.result = c.call();
  };
  auto installed = svc->InstallComponent("ios_disk_image");
  ASSERT_TRUE(installed) << installed.error().Message();
  ASSERT_TRUE(during->ran);
  ExpectRefusals(calls, busy);
  EXPECT_EQ(ReadFile(root + "/IosConsole/config/DeveloperDiskImage/16.0/DeveloperDiskImage.dmg"), "ios_disk_image");
  EXPECT_EQ(ReadFile(root + "/IosConsole/IosConsole.exe"), "console");

  // Once the disk image is in, the console can go.
  EXPECT_TRUE(svc->Call("UninstallProduct", json::array({"ios_console"})));
  EXPECT_FALSE(fs::exists(root + "/IosConsole"));
}

// The two services do not share a claims table, so what stops the second one is the lock on the
// root. The uninstall through svc shows that the process holding the lock can still do other work
// on separate folders.
TEST_F(WritersTest, ASecondProcessIsRefusedWhileTheRootIsWrittenAndThisOneIsNot) {
  // The second service on the same root stands for another process.
  auto second = std::make_unique<DownloaderService>("");
  // A plain shell of its own, so that events of the second service cannot set off the action.
  auto secondShell = std::make_shared<FakeShellApp>();
  second->attachRuntime(secondShell, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  mv::testing::PartsOf(*second).settings.SetRoot(root);
  {
    manifest::Manifest m;
    m.ManifestVersion = 1;
    m.Components = Components();
    mv::testing::PartsOf(*second).catalogue.Store(std::move(m), "test");
  }
  Downloaded(*svc, "tool", "tool.sh");
  Downloaded(*second, "other", "other.sh");
  // Stands in the target folder of "other", to show later that the refused install and uninstall
  // left it alone.
  WriteFile(root + "/Other/old.txt", "old");

  WriterCall calls[] = {
      {"another process installs", [&] { return second->Call("InstallComponent", json::array({"other"})); }, true},
      {"another process uninstalls", [&] { return second->Call("UninstallProduct", json::array({"other"})); },
       true},
      {"this process uninstalls meanwhile", [&] { return svc->Call("UninstallProduct", json::array({"ios_console"})); },
       false},
  };
  // An ASSERT inside the action leaves only the lambda. If it stops early, this stays empty and
  // the check after the installation fails.
  std::optional<JobState> secondRun;
  during->watched = "tool";
  during->action = [&] {
    for (WriterCall& c : calls) c.result = c.call();
    // Another process's download run fails its job instead of writing into the cache.
    ASSERT_TRUE(second->StartDownloads({"ios_console"}));
    // The installing thread waits here, so the lock stays held for as long as the second service's
    // run lasts. WaitIdle cannot be used, as it watches the queue of svc.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (mv::testing::QueueOf(*second).Active() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    secondRun = mv::testing::PartsOf(*second).jobs.Find("ios_console");
  };
  auto installed = svc->InstallComponent("tool");
  ASSERT_TRUE(installed) << installed.error().Message();
  ASSERT_TRUE(during->ran);
  ExpectRefusals(calls, kRootBusyMessage);
  ASSERT_TRUE(secondRun.has_value());
  EXPECT_EQ(secondRun->Status, JobStatus::Error);
  EXPECT_EQ(secondRun->Message, kRootBusyMessage);
  EXPECT_FALSE(fs::exists(CachePath("ios_console-1.2.0.zip")));
  EXPECT_EQ(ReadFile(root + "/Other/old.txt"), "old");

  // The lock went with the installation: the other process goes ahead now (its row for
  // "other" went with the table its refused run replaced).
  JobState done;
  done.ComponentID = "other";
  done.Status = JobStatus::Done;
  done.ZipPath = CachePath("other-1.2.0.zip");
  mv::testing::PartsOf(*second).jobs.Put(done);
  auto later = second->Call("InstallComponent", json::array({"other"}));
  ASSERT_TRUE(later) << later.error().Message();
  EXPECT_EQ(ReadFile(root + "/Other/other.sh"), "other");
  auto started = second->StartDownloads({"ios_console"});
  ASSERT_TRUE(started) << started.error().Message();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (mv::testing::QueueOf(*second).Active() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(mv::testing::PartsOf(*second).jobs.Find("ios_console").value_or(JobState{}).Status, JobStatus::Done);
  second.reset();
}

}  // namespace
}  // namespace mv::testing
