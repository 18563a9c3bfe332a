/*
 * Calls the list and open operations of the service by name and checks the rows, error messages
 * and desktop requests that come back. Each test writes files below the install root to stand for
 * installed products, so what counts as installed is decided by folders and stamp files on disk.
 * The offered versions come from the fixture's catalogue and the live status from the service's
 * job store. Programs and folders are not really opened: the fake desktop records what it was
 * asked to do, and the tests read that record.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "products_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

using nlohmann::json;

// Openable products form the first group and the others follow, each group sorted by name. By name
// alone "Alpha" would lead, but its folder holds no program, so it ends up third.
TEST_F(ProductsTest, ListsInstalledProductsProgramsFirstThenByteOrderOfNames) {
  WriteFile(root + "/IosConsole/console-new.exe", "x");
  // The stamp ends in a newline, yet it has to compare equal to the catalogue's 2.0 for the
  // console to count as current below.
  WriteFile(root + "/IosConsole/.mv_installed_version", "2.0\n");
  // The catalogue does not name this program, and it lies one level down; it must still be found
  // and make the product openable.
  WriteFile(root + "/Firmware/sub/tool.exe", "x");
  WriteFile(root + "/Firmware/.mv_installed_version", "1.4\n");
  WriteFile(root + "/AndroidConsole/readme.txt", "no program here");
  // ios_disk_image's folder is absent: not installed, no row.

  auto rows = call("ListLaunchableInstalled");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  // Three of the eight catalogue entries have a folder. A wrong count stops the test here, before
  // the rows are indexed.
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0]["id"], "firmware_flasher");  // "Beta" before "Gamma", both open
  EXPECT_EQ((*rows)[1]["id"], "ios_console");
  EXPECT_EQ((*rows)[2]["id"], "android_console");  // cannot open: last

  EXPECT_EQ((*rows)[0]["exe_path"], SystemPath(root + "/Firmware/sub/tool.exe"));
  EXPECT_EQ((*rows)[0]["update_available"], true);  // 1.4 installed, 1.5 offered
  EXPECT_EQ((*rows)[1]["update_available"], false);
  EXPECT_EQ((*rows)[1]["open_mode"], "run");
  EXPECT_EQ((*rows)[2]["local_version"], "");
  EXPECT_EQ((*rows)[2]["update_available"], false);  // no catalogue version: never an update
  EXPECT_EQ((*rows)[2]["can_open"], false);
  EXPECT_EQ((*rows)[2]["open_mode"], "");
  // Removal depends on neither stamp nor program: the Android console has neither and still offers
  // it.
  for (const json& row : *rows) EXPECT_EQ(row["can_uninstall"], true);
}

// An installation cut short leaves the product's folder without a stamp: it is still listed,
// offers the catalogue's version and can be removed.
TEST_F(ProductsTest, AFolderWithoutAStampIsListedAsNeedingAnUpdateAndCanBeUninstalled) {
  WriteFile(root + "/IosConsole/console-new.exe", "x");
  WriteFile(root + "/IosConsole/half-written.bin", "part");
  auto rows = call("ListLaunchableInstalled");
  ASSERT_TRUE(rows.has_value()) << rows.error().Message();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["id"], "ios_console");
  EXPECT_EQ((*rows)[0]["local_version"], "");
  // An empty local version against the catalogue's 2.0 counts as an update. The Android console
  // above differs in having no catalogue version to offer.
  EXPECT_EQ((*rows)[0]["update_available"], true);
  EXPECT_EQ((*rows)[0]["can_uninstall"], true);

  ASSERT_TRUE(call("UninstallProduct", json::array({"ios_console"})).has_value());
  EXPECT_FALSE(std::filesystem::exists(root + "/IosConsole"));
}

TEST_F(ProductsTest, ListNeedsARootAndShowsLiveJobStatus) {
  // SetUp has already set a root, so it is cleared here to reach the refusal.
  mv::testing::PartsOf(*svc).settings.SetRoot("");
  auto refused = call("ListLaunchableInstalled");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().Message(), "请先设置安装根目录");

  mv::testing::PartsOf(*svc).settings.SetRoot(root);
  WriteFile(root + "/IosConsole/console-new.exe", "x");
  // The job goes straight into the store, so the row can show progress without a download running.
  mv::testing::PartsOf(*svc).jobs.Put(JobState{.ComponentID = "ios_console", .Status = JobStatus::Downloading, .Percent = 42, .Message = "下载中"});
  auto rows = call("ListLaunchableInstalled");
  ASSERT_TRUE(rows.has_value());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]["status"], "downloading");
  EXPECT_EQ((*rows)[0]["percent"], 42.0);
  EXPECT_EQ((*rows)[0]["message"], "下载中");
}

TEST_F(ProductsTest, OpenProgramStartsTheResolvedProgramInItsFolder) {
  // The program lies two levels below the product folder. The working folder must be the program's
  // own, bin/x64, and not the product's.
  WriteFile(root + "/IosConsole/bin/x64/console-new.exe", "x");
  ASSERT_TRUE(call("OpenComponentProgram", json::array({"ios_console"})).has_value());
  auto reqs = desktop->requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].action, "start");
  EXPECT_EQ(reqs[0].target, SystemPath(root + "/IosConsole/bin/x64/console-new.exe"));
  EXPECT_EQ(reqs[0].workingDir, SystemPath(root + "/IosConsole/bin/x64"));
}

TEST_F(ProductsTest, OpenProgramRefusalsStartNothing) {
  WriteFile(root + "/IosConsole/other.exe", "x");  // strict: never the first program found
  // The bin and lib folders give this the shape of an IDEA home, but no launcher is inside. The
  // refusal therefore speaks of a missing program, unlike the firmware case, where the folder
  // itself is absent.
  WriteFile(root + "/IDEA/ideaIC-2024/bin/.keep", "");
  WriteFile(root + "/IDEA/ideaIC-2024/lib/.keep", "");
  struct Case {
    const char* id;
    std::string message;
  } cases[] = {
      {"ios_console", "未找到入口程序 console-new.exe（可先点「打开目录」确认安装内容）"},
      {"firmware_flasher", "安装目录不存在：" + SystemPath(root + "/Firmware")},
      {"idea_kit", "未找到入口程序 idea64.exe（可先点「打开目录」确认安装内容）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = call("OpenComponentProgram", json::array({c.id}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  // Checked after the loop, so a request left by any of the three cases would show.
  EXPECT_TRUE(desktop->requests().empty());
}

TEST_F(ProductsTest, OpenIdeaFindsItsHomeOneLevelDown) {
  // The shell launcher is accepted here, although the refusal for a missing one names idea64.exe.
  WriteFile(root + "/IDEA/ideaIC-2024/bin/idea.sh", "#!/bin/sh\n", 0755);
  WriteFile(root + "/IDEA/ideaIC-2024/lib/app.jar", "x");
  ASSERT_TRUE(call("OpenComponentProgram", json::array({"idea_kit"})).has_value());
  ASSERT_FALSE(desktop->requests().empty());
  EXPECT_EQ(desktop->requests()[0].target, SystemPath(root + "/IDEA/ideaIC-2024/bin/idea.sh"));
}

TEST_F(ProductsTest, OpenFolderOfProductAndUnknowns) {
  ASSERT_TRUE(call("OpenComponentFolder", json::array({"firmware_flasher"})).has_value());
  EXPECT_TRUE(std::filesystem::is_directory(root + "/Firmware"));  // created for a product never installed
  EXPECT_EQ(desktop->requests().back().target, SystemPath(root + "/Firmware"));

  // A plugin's catalogue folder, Plugins/iOS, is not opened in its place: no stamp records where
  // the plugin really went, so the call is refused.
  auto plugin = call("OpenComponentFolder", json::array({"ios_ide_plugin"}));
  ASSERT_FALSE(plugin.has_value());
  EXPECT_EQ(plugin.error().Message(), "未找到该插件的实际安装目录");

  mv::testing::PartsOf(*svc).settings.SetRoot("");
  auto unknown = call("OpenComponentFolder", json::array({"no_such_id"}));
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().Message(), "目录未知");
}

}  // namespace
}  // namespace mv::testing
