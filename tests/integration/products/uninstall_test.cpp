/*
 * Removes and upgrades products through the service, then checks what is gone and, just as
 * closely, what stayed: sibling products, files outside the root, link targets and other plugins.
 * The tests seed files, stamps and jobs, make the call, and read the disk, the stamps and the job
 * states afterwards. Work in progress is imitated by taking a component's claim or the download
 * run by hand, and each has to be given back before the operation can succeed. The last tests need
 * Linux means, a lowered descriptor limit and immutable files, to bring a removal into trouble.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>

#include <fmt/format.h>

#include "core/install/installed_version.h"
#include "products_fixture.h"
#include "support/scoped_env.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

TEST_F(ProductsTest, UninstallRemovesOnlyTheProductFolderAndForgetsTheJob) {
  WriteFile(root + "/IosConsole/console-new.exe", "program");
  WriteFile(root + "/IosConsole/DeveloperDiskImage/16.0/x.dmg", "image");
  WriteFile(root + "/Firmware/keep.bin", "sibling");
  // This folder lies beside the root, not in it, and must be untouched by a removal inside the
  // root.
  WriteFile(tmp / "Outside/keep.txt", "outside");
  mv::testing::PartsOf(*svc).jobs.Put(JobState{.ComponentID = "ios_console", .Status = JobStatus::Installed});
  ASSERT_TRUE(call("UninstallProduct", json::array({"ios_console"})).has_value());
  EXPECT_FALSE(fs::exists(root + "/IosConsole"));
  EXPECT_EQ(ReadFile(root + "/Firmware/keep.bin"), "sibling");
  EXPECT_EQ(ReadFile(tmp / "Outside/keep.txt"), "outside");
  EXPECT_TRUE(svc->GetJobStates().empty());

  // Already gone: succeeds and only forgets the job.
  EXPECT_TRUE(call("UninstallProduct", json::array({"ios_console"})).has_value());
}

TEST_F(ProductsTest, UninstallRefusalsRemoveNothing) {
  // The "escaping" entry's target, ../Outside, resolves to this very folder. As it exists, the
  // refusal comes from where the path leads and not from a missing folder.
  WriteFile(tmp / "Outside/keep.txt", "outside");
  WriteFile(root + "/IosConsole/console-new.exe", "program");
  struct Case {
    const char* id;
    std::string message;
  } cases[] = {
      {"escaping", "卸载路径不在安装根目录内，已拒绝"},
      {"no_such_id", "未找到组件：no_such_id"},
      {"ios_ide_plugin", "未找到该插件的安装记录，无法卸载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = call("UninstallProduct", json::array({c.id}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_EQ(ReadFile(tmp / "Outside/keep.txt"), "outside");
  EXPECT_TRUE(fs::exists(root + "/IosConsole/console-new.exe"));
}

TEST_F(ProductsTest, UninstallWhileARunHoldsTheComponent) {
  WriteFile(root + "/IosConsole/console-new.exe", "program");
  // A pending job is stored as well as the claim below, and it stays after the claim is released.
  // That shows which of the two blocks the removal.
  mv::testing::PartsOf(*svc).jobs.Put(JobState{.ComponentID = "ios_console", .Status = JobStatus::Pending});
  {
    // The claim lasts until the end of this block, so the second removal further down finds the
    // component free.
    auto held = mv::testing::PartsOf(*svc).claims.Take("ios_console", ComponentWork::Downloading);
    ASSERT_TRUE(held.has_value());
    auto busy = call("UninstallProduct", json::array({"ios_console"}));
    ASSERT_FALSE(busy.has_value());
    EXPECT_EQ(busy.error().Message(), "该组件正在下载中，请等待当前下载完成");
    EXPECT_EQ(busy.error().Code(), ErrorCode::Busy);
    EXPECT_TRUE(fs::exists(root + "/IosConsole/console-new.exe"));
  }
  // The same job status with nothing holding the component does not block.
  EXPECT_TRUE(call("UninstallProduct", json::array({"ios_console"})).has_value());
}

TEST_F(ProductsTest, UninstallNeverFollowsAProductFolderThatIsALink) {
#ifdef _WIN32
  GTEST_SKIP() << "MinGW's std::filesystem cannot make links; junctions are tested in unit/windows";
#endif
  WriteFile(tmp / "Elsewhere/precious.txt", "keep me");
  fs::create_directory_symlink(tmp / "Elsewhere", root + "/IosConsole");
  // Either outcome is accepted, a refusal or the removal of the link. What must hold in both is
  // that the files behind the link survive.
  auto r = call("UninstallProduct", json::array({"ios_console"}));
  EXPECT_EQ(ReadFile(tmp / "Elsewhere/precious.txt"), "keep me");
  if (r.has_value()) {
    // symlink_status looks at the link itself instead of following it to the folder, which still
    // exists.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/IosConsole")));  // the link itself went
  }
}

TEST_F(ProductsTest, UninstallPluginRemovesItsFolderAndStampOnly) {
  // IDEA under the root names the plugin folder the record must lie in, below this home.
  ScopedHome home(tmp / "home");
#ifdef _WIN32
  std::string pluginsRoot = tmp / "home/AppData/Roaming/JetBrains/IdeaIC2024.1/plugins";
#else
  // A set XDG_DATA_HOME would take the place of .local/share below the home folder, and the
  // expected path would then be wrong.
  ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
  std::string pluginsRoot = tmp / "home/.local/share/JetBrains/IdeaIC2024.1";
#endif
  WriteFile(root + "/IDEA/bin/idea.sh", "#!/bin/sh\n", 0755);
  // The data directory name given here is the last part of the plugin folder's path on Linux, and
  // on Windows the part before "plugins".
  WriteFile(root + "/IDEA/product-info.json", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  WriteFile(pluginsRoot + "/iOS-MorvelantDev/lib/plugin.jar", "plugin");
  WriteFile(pluginsRoot + "/OtherPlugin/lib/other.jar", "other");
  // The stamp lies in the catalogue's target folder below the root, while the plugin itself lies
  // below the home folder. The stamp's recorded path is what connects the two.
  std::string stampDir = root + "/Plugins/iOS";
  ASSERT_TRUE(installedversion::writeInstalledStamp(stampDir, "ios_ide_plugin", "3.0",
                                                     pluginsRoot + "/iOS-MorvelantDev")
                  .has_value());

  ASSERT_TRUE(call("UninstallProduct", json::array({"ios_ide_plugin"})).has_value());
  EXPECT_FALSE(fs::exists(pluginsRoot + "/iOS-MorvelantDev"));
  EXPECT_EQ(ReadFile(pluginsRoot + "/OtherPlugin/lib/other.jar"), "other");
  // Only the record is removed; the folder that held it stays.
  EXPECT_TRUE(fs::is_directory(stampDir));
  EXPECT_TRUE(installedversion::readInstalledStamp(stampDir, "ios_ide_plugin").Version.empty());
}

// A stamp pointing into IDEA's own installation is not the plugin folder the plugin belongs
// to: the record is not used, and IDEA's bundled plugins stay.
TEST_F(ProductsTest, UninstallPluginRecordedInsideIdeaLeavesIdeaAlone) {
  std::string ideaPlugins = root + "/IDEA/ideaIC-2024/plugins";
  WriteFile(root + "/IDEA/ideaIC-2024/bin/idea.sh", "#!/bin/sh\n", 0755);
  WriteFile(ideaPlugins + "/iOS-MorvelantDev/lib/plugin.jar", "plugin");
  // The recorded folder exists and lies under the install root, so a check against the root alone
  // would accept it.
  ASSERT_TRUE(installedversion::writeInstalledStamp(root + "/Plugins/iOS", "ios_ide_plugin", "3.0",
                                                     ideaPlugins + "/iOS-MorvelantDev")
                  .has_value());
  (void)call("UninstallProduct", json::array({"ios_ide_plugin"}));
  // The result of the call is ignored: what matters is that the file inside IDEA is still there.
  EXPECT_EQ(ReadFile(ideaPlugins + "/iOS-MorvelantDev/lib/plugin.jar"), "plugin");
}

TEST_F(ProductsTest, UpgradeRefusalsAndBundle) {
  struct Case {
    const char* id;
    std::string message;
  } cases[] = {
      {"offline-signed-ipa", "该组件暂无下载地址"},
      {"no_such_id", "未找到组件：no_such_id"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto r = call("UpgradeProduct", json::array({c.id}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  ASSERT_TRUE(mv::testing::RunOf(*svc).TryBegin());  // a run is active
  auto busy = call("UpgradeProduct", json::array({"ios_console"}));
  // Given back before the assertions, since a failed ASSERT leaves the test at once, and the
  // upgrade below needs the run to be free.
  mv::testing::RunOf(*svc).Abandon();
  ASSERT_FALSE(busy.has_value());
  EXPECT_EQ(busy.error().Message(), "已有下载任务进行中，请稍后再升级");

  // The console takes its downloadable companion along; the one without an address stays out.
  ASSERT_TRUE(call("UpgradeProduct", json::array({"ios_console"})).has_value());
  std::vector<std::string> ids;
  // Only the jobs' presence is checked, not their outcome, because the addresses cannot be
  // reached. The jobs must already be stored when the call returns.
  for (const JobState& j : svc->GetJobStates()) ids.push_back(j.ComponentID);
  // The order counts too: the product asked for comes first, its companion after it.
  EXPECT_EQ(ids, (std::vector<std::string>{"ios_console", "ios_disk_image"}));
}

#ifndef _WIN32
//! Lowers this process's descriptor limit to what is open now plus spare, for one scope.
class FewDescriptors {
 public:
  explicit FewDescriptors(rlim_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlim_t open = 0;
    // The listing includes the descriptor the iterator itself holds, which is closed again after
    // the loop. With a spare of 24, about 25 are therefore free.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) open++;
    rlimit lowered = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can raise
    // the soft one again without special rights.
    lowered.rlim_cur = open + spare;
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FewDescriptors() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

// A package of deeply nested folders installs with few descriptors; its removal must not need
// one per level either, or the product stays listed and cannot be uninstalled.
TEST_F(ProductsTest, ADeepTreeUninstallsWithFewDescriptors) {
  // Depth 1 is the plain case. With 24 descriptors to spare, a removal holding one for each level
  // would already fail at 64, and 1200 is far beyond that.
  for (const int depth : {1, 64, 1200}) {
    SCOPED_TRACE(depth);
    // Made level by level through descriptors: the whole path is longer than a path may be.
    fs::create_directories(root + "/IosConsole");
    int fd = ::open((root + "/IosConsole").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int i = 0; i < depth; i++) {
      ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
      // The child is opened before its parent is closed, so building the tree holds at most two of
      // these descriptors at any depth.
      const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ::close(fd);
      ASSERT_GE(next, 0);
      fd = next;
    }
    // A file at the very bottom, so that the innermost folder is not empty and the removal has to
    // go all the way down.
    const int leaf = ::openat(fd, "leaf.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(leaf, 0);
    ::close(leaf);
    ::close(fd);
    // Written anew in each round, since the round before removed the whole product folder.
    WriteFile(root + "/IosConsole/.mv_installed_version", "1.0\n");
    mv::testing::PartsOf(*svc).jobs.Put(JobState{.ComponentID = "ios_console", .Status = JobStatus::Installed});
    // Declared outside the block so that the result is checked after the limit is restored. It
    // starts as a failure, so the test cannot pass without the call having replaced it.
    Result<json> r = Fail("not run");
    {
      FewDescriptors limit(24);
      r = call("UninstallProduct", json::array({"ios_console"}));
    }
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    EXPECT_FALSE(fs::exists(root + "/IosConsole"));
    EXPECT_TRUE(svc->GetJobStates().empty());
  }
}

// The stamp goes before the tree: a removal cut off part-way (here by files the system will not
// let go) leaves a folder without a version, never one listed as installed and current.
TEST_F(ProductsTest, AnUninstallCutOffPartWayLeavesNoStamp) {
  const std::string folder = root + "/IosConsole";
  // The stamp is not among the files locked below, so the removal is able to delete it.
  WriteFile(folder + "/.mv_installed_version", "1.0\n");
  std::vector<std::string> locked;
  for (int i = 0; i < 20; i++) {
    locked.push_back(fmt::format("{}/part{:02}.bin", folder, i));
    WriteFile(locked.back(), "data");
  }
  // Returns false when the file cannot be opened or its flags cannot be read or written, which
  // lets the caller skip the test where the feature or the right to use it is lacking.
  auto setImmutable = [](const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the one bit changes; the other flags just read from the file are written back as they
    // were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
  };
  // An immutable file cannot be deleted even by root, so permissions cannot let the removal
  // through. Setting the flag needs a special right, and ordinary users end up in the skip.
  for (const std::string& f : locked)
    if (!setImmutable(f, true)) GTEST_SKIP() << "this file system or user cannot make a file immutable";
  mv::testing::PartsOf(*svc).jobs.Put(JobState{.ComponentID = "ios_console", .Status = JobStatus::Installed});

  auto r = call("UninstallProduct", json::array({"ios_console"}));
  // Unlocked before the assertions, because a failed ASSERT returns at once and would leave files
  // in the temporary folder that cannot be deleted.
  for (const std::string& f : locked) setImmutable(f, false);
  // A removal that leaves files behind has to be reported as failed, even though the stamp is
  // already gone.
  ASSERT_FALSE(r.has_value());
  EXPECT_THAT(r.error().Message(), ::testing::StartsWith("删除安装目录失败："));
  EXPECT_FALSE(fs::exists(folder + "/.mv_installed_version"));
  EXPECT_EQ(installedversion::readInstalledStamp(folder, "").Version, "");
}
#endif

}  // namespace
}  // namespace mv::testing
