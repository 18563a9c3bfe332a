#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/service/installation/install_component.h"
#include "support/scoped_env.h"
#include "unit/pipeline/pipeline_fixture.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class InstallComponentTest : public PipelineTest {
 protected:
  void SetUp() override {
    PipelineTest::SetUp();
    fs::create_directories(root);
  }

  // IDEA's per-user plugin folder lands inside the test's own folder.
  ScopedHome home{tmp / "home"};
  ScopedEnv xdg{"XDG_DATA_HOME", tmp / "xdg"};

  //! A zip holding the given files (relative name -> content).
  std::string Package(const std::string& name, const std::map<std::string, std::string>& files) {
    const std::string src = tmp / ("src-" + name);
    for (const auto& [rel, content] : files) WriteFile(src + "/" + rel, content);
    const std::string zip = CachePath(name);
    MakeZip(src, zip);
    return zip;
  }
  void MakeIdea() {
    WriteFile(Under("IDEA/idea-IC/bin/idea.sh"), "#!/bin/sh\n", 0755);
    WriteFile(Under("IDEA/idea-IC/product-info.json"), R"({"dataDirectoryName":"IdeaIC2026.2"})");
  }
  size_t EventCount() { return shell->EventData("dl:progress").size(); }
};

TEST_F(InstallComponentTest, RefusesWithoutAFinishedDownload) {
  SetCatalogue({MakeComponent("a", PlaceholderURL("a.zip"))});
  PutJob("a", JobStatus::Pending, CachePath("a.zip"));
  struct Case {
    std::string id;
    std::optional<JobStatus> status;  // none = no job
    std::string want;
  } cases[] = {
      {"ghost", std::nullopt, "未找到组件：ghost"},
      {"a", JobStatus::Pending, "请先完成下载"},
      {"a", JobStatus::Downloading, "请先完成下载"},
      {"a", JobStatus::Error, "请先完成下载"},
      {"a", JobStatus::Installing, "请先完成下载"},
      {"a", std::nullopt, "请先完成下载"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status ? JobStatusText(*c.status) : "no job") + " " + c.want);
    if (!c.status) mv::testing::PartsOf(*svc).jobs.Remove("a");
    else PutJob("a", *c.status, CachePath("a.zip"));
    size_t before = EventCount();
    auto r = svc->Call("InstallComponent", nlohmann::json::array({c.id}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.want);
    EXPECT_EQ(EventCount(), before);
    if (c.status) EXPECT_EQ(Job("a").Status, *c.status);
  }
}

TEST_F(InstallComponentTest, UnpacksProductAndStampsIt) {
  auto c = MakeComponent("tool", PlaceholderURL("tool.zip"), "Tools/Main");
  SetCatalogue({c});
  PutJob("tool", JobStatus::Done, Package("tool.zip", {{"bin/tool.sh", "v1"}, {"README", "hello"}}));

  auto r = svc->Call("InstallComponent", nlohmann::json::array({"tool"}));
  ASSERT_TRUE(r) << r.error().Message();
  const std::string target = Under("Tools/Main");
  EXPECT_EQ((*r)["ok"], true);
  EXPECT_EQ((*r)["message"], "完成");
  EXPECT_EQ((*r)["target_dir"], target);
  EXPECT_EQ((*r)["steps"], nlohmann::json::array({"解压到 " + target, "解压完成"}));
  EXPECT_EQ(ReadFile(target + "/bin/tool.sh"), "v1");
  EXPECT_THAT(ReadFile(target + "/.mv_installed_version"), HasSubstr("1.2.0"));
  JobState job = Job("tool");
  EXPECT_EQ(job.Status, JobStatus::Installed);
  EXPECT_EQ(job.Message, "已安装");
  EXPECT_EQ(job.Percent, 100);
  auto events = shell->EventData("dl:progress");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front()["status"], "installing");
  EXPECT_EQ(events.front()["message"], "解压中");

  // From "installed" it runs again and overwrites what is in place.
  PutJob("tool", JobStatus::Installed, Package("tool2.zip", {{"bin/tool.sh", "v2"}}));
  ASSERT_TRUE(svc->InstallComponent("tool"));
  EXPECT_EQ(ReadFile(target + "/bin/tool.sh"), "v2");
  EXPECT_EQ(ReadFile(target + "/README"), "hello");
}

TEST_F(InstallComponentTest, InstallTypesCopyOrNameTheirStep) {
  auto link = MakeComponent("linked", PlaceholderURL("tool.exe"), "Target");
  link.Install.Type = "manual_link";
  auto msi = MakeComponent("msi", PlaceholderURL("m.zip"), "Msi");
  msi.Install.Type = "msi";
  SetCatalogue({link, msi});

  const std::string exe = CachePath("tool.exe");
  std::string bytes(3 << 20, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 % 251);
  WriteFile(exe, bytes);
  WriteFile(Under("Target/tool.exe"), "an older copy");
  PutJob("linked", JobStatus::Done, exe);
  PutJob("msi", JobStatus::Done, Package("m.zip", {{"setup.msi", "x"}}));

  auto copied = svc->InstallComponent("linked");
  ASSERT_TRUE(copied) << copied.error().Message();
  EXPECT_EQ(ReadFile(Under("Target/tool.exe")), bytes);
  EXPECT_THAT(copied->Steps, ElementsAre("已复制到 " + Under("Target/tool.exe")));
  EXPECT_FALSE(fs::exists(Under("Target/tool.exe.part")));
#ifndef _WIN32  // permission bits are Unix-only
  struct stat st{};
  ASSERT_EQ(stat(Under("Target/tool.exe").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
#endif

  auto unpacked = svc->InstallComponent("msi");
  ASSERT_TRUE(unpacked) << unpacked.error().Message();
  EXPECT_THAT(unpacked->Steps, ElementsAre("install type=msi"));
  EXPECT_EQ(ReadFile(Under("Msi/setup.msi")), "x");
}

TEST_F(InstallComponentTest, FailedUnpackPutsJobBackAndKeepsWhatWasThere) {
  SetCatalogue({MakeComponent("tool", PlaceholderURL("tool.tar.zst"), "Tool")});
  WriteFile(Under("Tool/kept.txt"), "installed before");
  WriteFile(Under("Tool/.mv_installed_version"), "1.0.0\n");
  // A tar.zst cut in half: some entries unpack, then the stream ends.
  const std::string pkg = CachePath("tool.tar.zst");
  fs::create_directories(fs::path(pkg).parent_path());
  std::vector<ArchiveEntry> entries;
  for (int i = 0; i < 8; ++i) {
    std::string data(256 * 1024, static_cast<char>('a' + i));
    for (size_t k = 0; k < data.size(); k += 7) data[k] = static_cast<char>(k * 13 + i);
    entries.push_back(FileEntry("f" + std::to_string(i), data));
  }
#ifdef _WIN32  // no tar or zstd program there
  ASSERT_TRUE(WriteTarZst(pkg + ".full", entries));
#else
  const std::string src = tmp / "src";
  for (const ArchiveEntry& e : entries) WriteFile(src + "/" + e.name, e.data);
  Sh("cd " + Quote(src) + " && tar -cf - * | zstd -q -1 -o " + Quote(pkg + ".full"));
#endif
  const std::string full = ReadFile(pkg + ".full");
  WriteFile(pkg, full.substr(0, full.size() / 2));
  PutJob("tool", JobStatus::Done, pkg);

  InstallStepResult report;
  auto r = mv::testing::InstallationOf(*svc).Install("tool", &report);
  ASSERT_FALSE(r);
  EXPECT_FALSE(report.OK);
  EXPECT_EQ(report.Message, r.error().Message());
  EXPECT_THAT(report.Steps, ElementsAre("解压到 " + Under("Tool")));
  EXPECT_EQ(Job("tool").Status, JobStatus::Done);
  EXPECT_EQ(Job("tool").Message, "安装失败");
  EXPECT_EQ(ReadFile(Under("Tool/kept.txt")), "installed before");
  EXPECT_TRUE(fs::exists(Under("Tool/f0"))) << "what was unpacked before the failure stays";
  EXPECT_FALSE(fs::exists(Under("Tool/.mv_installed_version"))) << "the old stamp no longer matches the files";
}

TEST_F(InstallComponentTest, AnOldStampThatCannotBeDroppedStopsTheInstallationBeforeAnyFileChanges) {
  SetCatalogue({MakeComponent("tool", PlaceholderURL("tool.zip"), "Tool")});
  WriteFile(Under("Tool/bin/tool.sh"), "v1");
  WriteFile(Under("Tool/.mv_installed_version/blocker"), "not a stamp file");
  PutJob("tool", JobStatus::Done, Package("tool.zip", {{"bin/tool.sh", "v2"}}));

  auto r = svc->InstallComponent("tool");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), StartsWith("清除旧的安装版本记录失败："));
  EXPECT_EQ(Job("tool").Message, "安装失败");
  EXPECT_EQ(ReadFile(Under("Tool/bin/tool.sh")), "v1");
}

TEST_F(InstallComponentTest, RefusesTargetOutsideTheRoot) {
  SetCatalogue({MakeComponent("evil", PlaceholderURL("e.zip"), "../outside")});
  PutJob("evil", JobStatus::Done, Package("e.zip", {{"x", "x"}}));
  auto r = svc->InstallComponent("evil");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "安装目标目录不在安装目录内，已拒绝");
  EXPECT_FALSE(fs::exists(tmp / "outside"));
  EXPECT_EQ(Job("evil").Status, JobStatus::Done);
}

TEST_F(InstallComponentTest, PluginNeedsIdea) {
  auto plugin = MakeComponent("ios_ide_plugin", PlaceholderURL("p.zip"), "Plugins/ios", "plugin");
  auto idea = MakeComponent("idea_kit", PlaceholderURL("i.zip"), "IDEA", "ide");
  SetCatalogue({idea, plugin});
  PutJob("ios_ide_plugin", JobStatus::Done, Package("p.zip", {{"iOS-MorvelantDev/lib/p.jar", "jar"}}));

  auto noJob = svc->InstallComponent("ios_ide_plugin");
  ASSERT_FALSE(noJob);
  EXPECT_EQ(noJob.error().Message(), "安装目录下未找到 IDEA，请先安装「IDEA 开发环境」或选择正确的安装目录");

  PutJob("idea_kit", JobStatus::Pending, "");
  auto pending = svc->InstallComponent("ios_ide_plugin");
  ASSERT_FALSE(pending);
  EXPECT_EQ(pending.error().Message(), "请先安装「IDEA 开发环境」，或确认安装目录下已有可用的 IDEA");
  EXPECT_EQ(Job("ios_ide_plugin").Status, JobStatus::Done);
  EXPECT_EQ(Job("ios_ide_plugin").Message, "");

  MakeIdea();
  auto r = svc->InstallComponent("ios_ide_plugin");
  ASSERT_TRUE(r) << r.error().Message();
  const std::string pluginDir = r->TargetDir;
#ifdef _WIN32  // IDEA's per-user data lives under %APPDATA%
  EXPECT_THAT(pluginDir, StartsWith(SystemPath(tmp / "home/AppData/Roaming/JetBrains/")));
#else
  EXPECT_THAT(pluginDir, StartsWith(tmp / "xdg/"));
#endif
  EXPECT_EQ(fs::path(pluginDir).filename(), "iOS-MorvelantDev");
  EXPECT_EQ(ReadFile(pluginDir + "/lib/p.jar"), "jar");
  EXPECT_EQ(r->Steps.size(), 3u);
  EXPECT_EQ(r->Steps[0], "解压插件到 " + fs::path(pluginDir).parent_path().string());
  EXPECT_EQ(Job("ios_ide_plugin").Status, JobStatus::Installed);
  EXPECT_EQ(Job("ios_ide_plugin").Message, "已安装到 IDEA 用户插件目录");
  EXPECT_EQ(Job("ios_ide_plugin").TargetDir, pluginDir);
  // The keyed stamp under the product target folder records the plugin's own folder.
  EXPECT_THAT(ReadFile(Under("Plugins/ios/.mv_installed_version.ios_ide_plugin")), HasSubstr("iOS-MorvelantDev"));
  EXPECT_FALSE(fs::exists(Under("IDEA/idea-IC/plugins/iOS-MorvelantDev")));
}

TEST_F(InstallComponentTest, DiskImageFailureInSecondFolderStopsThere) {
  auto ddi = MakeComponent("ios_disk_image", PlaceholderURL("d.zip"), "DeveloperDiskImage", "docs");
  SetCatalogue({MakeComponent("ios_console", PlaceholderURL("c.zip"), "IosConsole", "center"),
                MakeComponent("ios_offline_console", PlaceholderURL("o.zip"), "IosOfflineConsole", "center"), ddi});
  const std::vector<std::string> dirs = {Under("IosConsole/relaydir/config/DeveloperDiskImage"),
                                         Under("IosConsole/config/DeveloperDiskImage"),
                                         Under("IosOfflineConsole/config/DeveloperDiskImage")};
  for (const auto& d : dirs) fs::create_directories(d);
  // A file where the package needs a folder makes the second unpack fail.
  WriteFile(dirs[1] + "/Images", "in the way");
  PutJob("ios_disk_image", JobStatus::Done, Package("d.zip", {{"Images/16.0/DeveloperDiskImage.dmg", "dmg"}}));

  InstallStepResult report;
  auto r = mv::testing::InstallationOf(*svc).Install("ios_disk_image", &report);
  ASSERT_FALSE(r);
  EXPECT_THAT(report.Steps, ElementsAre("解压开发者镜像到 " + dirs[0], "解压开发者镜像到 " + dirs[1]));
  EXPECT_EQ(report.TargetDir, dirs[0]);
  EXPECT_EQ(ReadFile(dirs[0] + "/Images/16.0/DeveloperDiskImage.dmg"), "dmg");
  EXPECT_FALSE(fs::exists(dirs[2] + "/Images"));
  EXPECT_EQ(Job("ios_disk_image").Status, JobStatus::Done);
  EXPECT_EQ(Job("ios_disk_image").Message, "安装失败");
  // The second folder's share of the bar starts at a third.
  bool sawSecond = false;
  for (const auto& e : shell->EventData("dl:progress"))
    if (e["status"] == "installing" && e["received"] == 1 && e["total"] == 3) sawSecond = e["percent"] == 33;
  EXPECT_TRUE(sawSecond);

  fs::remove(dirs[1] + "/Images");
  auto ok = svc->InstallComponent("ios_disk_image");
  ASSERT_TRUE(ok) << ok.error().Message();
  EXPECT_EQ(ok->Message, "开发者镜像已解压到中控 DeveloperDiskImage 目录");
  for (const auto& d : dirs) {
    SCOPED_TRACE(d);
    EXPECT_EQ(ReadFile(d + "/Images/16.0/DeveloperDiskImage.dmg"), "dmg");
    EXPECT_TRUE(fs::exists(d + "/.mv_installed_version"));
  }
  EXPECT_EQ(Job("ios_disk_image").Message, "已安装到 DeveloperDiskImage");
  EXPECT_EQ(Job("ios_disk_image").TargetDir, dirs[0]);
}

TEST_F(InstallComponentTest, DiskImageWithoutConsoleIsRefusedUntouched) {
  SetCatalogue({MakeComponent("ios_disk_image", PlaceholderURL("d.zip"), "DeveloperDiskImage", "docs")});
  PutJob("ios_disk_image", JobStatus::Done, Package("d.zip", {{"x", "x"}}));
  auto r = svc->InstallComponent("ios_disk_image");
  ASSERT_FALSE(r);
  EXPECT_THAT(r.error().Message(), StartsWith("未找到 DeveloperDiskImage。"));
  EXPECT_EQ(Job("ios_disk_image").Status, JobStatus::Done);
  EXPECT_EQ(Job("ios_disk_image").Message, "");
}

TEST_F(InstallComponentTest, SignedIpaWithoutConsoleSucceedsWithoutCacheStep) {
  SetCatalogue({MakeComponent("offline-signed-ipa", PlaceholderURL("s.zip"), "Resources/OfflineSignedIpa", "docs")});
  PutJob("offline-signed-ipa", JobStatus::Done, Package("s.zip", {{"app.ipa", "ipa"}}));
  auto r = svc->InstallComponent("offline-signed-ipa");
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_THAT(r->Steps, ElementsAre("解压到 " + Under("Resources/OfflineSignedIpa"), "解压完成"));
}

// Emits are delivered on the installing thread; this one starts a second installation of the
// same component while the first is unpacking.
class SecondInstallShell : public FakeShellApp {
 public:
  DownloaderService* svc = nullptr;
  std::optional<Result<InstallStepResult>> second;
  void Emit(std::string_view event, const nlohmann::json& data) override {
    FakeShellApp::Emit(event, data);
    if (second || data["status"] != "installing") return;
    second.emplace(std::unexpected(Error("not run")));
    std::thread([&] { *second = svc->InstallComponent(data["component_id"]); }).join();
  }
};

TEST_F(InstallComponentTest, SecondConcurrentInstallOfTheSameComponentIsRefused) {
  auto racing = std::make_shared<SecondInstallShell>();
  racing->svc = svc.get();
  svc->attachRuntime(racing, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  SetCatalogue({MakeComponent("tool", PlaceholderURL("tool.zip"), "Tool")});
  PutJob("tool", JobStatus::Done, Package("tool.zip", {{"a", "a"}}));

  auto first = svc->InstallComponent("tool");
  ASSERT_TRUE(first) << first.error().Message();
  ASSERT_TRUE(racing->second.has_value());
  ASSERT_FALSE(*racing->second);
  EXPECT_EQ(racing->second->error().Message(), "该组件正在安装中，请等待当前安装完成");
  // Once the first has finished, installing again is allowed.
  EXPECT_TRUE(svc->InstallComponent("tool"));
}

TEST_F(InstallComponentTest, PreviewListsPathsInRequestOrder) {
  SetCatalogue({MakeComponent("ios_ide_plugin", PlaceholderURL("p.zip"), "Plugins/ios", "plugin"),
                MakeComponent("tool", PlaceholderURL("t.zip"), "Tools/T"),
                MakeComponent("ios_disk_image", PlaceholderURL("d.zip"), "DeveloperDiskImage", "docs")});
  const std::string candidate = tmp / "elsewhere";
  auto r = svc->Call("PreviewInstallPaths",
                     nlohmann::json::array({candidate, {"ios_ide_plugin", "ghost", "tool", "ios_disk_image"}}));
  ASSERT_TRUE(r) << r.error().Message();
  ASSERT_EQ(r->size(), 6u);
  EXPECT_THAT((*r)[0].get<std::string>(), HasSubstr("JetBrains"));
  EXPECT_EQ((*r)[1], SystemPath(candidate + "/Tools/T"));
  EXPECT_EQ((*r)[2], SystemPath(candidate + "/IosConsole/relaydir/config/DeveloperDiskImage"));
  EXPECT_EQ((*r)[5], SystemPath(candidate + "/IosOfflineConsole/config/DeveloperDiskImage"));

  auto empty = svc->Call("PreviewInstallPaths", nlohmann::json::array({candidate, {"ghost"}}));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, nlohmann::json::array());
}

}  // namespace
}  // namespace mv::testing
