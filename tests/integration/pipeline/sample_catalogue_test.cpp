// The road of one typical use on the built-in sample catalogue, offline: the iOS USB set
// (without the IDE, whose address is real) downloaded as demo packages and installed in
// install order through the operation table. The install root must be ASCII, the user's own
// folders need not be: IDEA's plugin folder lies below one named in Chinese.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/catalog/builtin_catalogue.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using nlohmann::json;

TEST(SampleCatalogueFlow, IosUsbSetDownloadsAndInstallsInOrder) {
  TempDir tmp;
  const std::string user = tmp / "用户 张三";
  const std::string root = tmp / "Morvelant";
  auto exists = [](const std::string& path) { return fs::exists(Utf8Path(path)); };
  // IDEA's per-user plugin folders live under these.
#ifdef _WIN32
  ScopedEnv appData("APPDATA", user + "/appdata");
  const std::string plugins = user + "/appdata/JetBrains/IdeaIC2026.2/plugins";
#else
  ScopedEnv dataHome("XDG_DATA_HOME", user + "/xdg");
  const std::string plugins = user + "/xdg/JetBrains/IdeaIC2026.2";
#endif
  // An IDEA the plugin can go next to, as if unpacked by an earlier installation.
  WriteFile(root + "/IDEA/idea-IC-262.1/bin/idea.sh", "#!/bin/sh\n", 0755);
  WriteFile(root + "/IDEA/idea-IC-262.1/product-info.json", R"({"dataDirectoryName":"IdeaIC2026.2"})");

  DownloaderService svc{std::string(manifest::BuiltinCatalogueText())};
  auto shell = std::make_shared<FakeShellApp>();
  svc.attachRuntime(shell, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  auto call = [&](const std::string& op, json args) {
    auto r = svc.Call(op, args);
    EXPECT_TRUE(r) << op << ": " << r.error().Message();
    return r ? *r : json();
  };
  call("SetInstallRoot", json::array({root}));
  call("LoadEmbeddedManifest", json::array());

  call("StartDownloads", json::array({{"ios_ide_plugin", "offline-signed-ipa", "ios_disk_image", "ios_console"}}));
  for (int i = 0; i < 3000 && mv::testing::QueueOf(svc).Active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_FALSE(mv::testing::QueueOf(svc).Active());
  ASSERT_TRUE(call("AllDownloadsFinishedOK", json::array()).get<bool>());

  std::vector<std::string> order;
  for (const json& job : call("GetJobStates", json::array())) {
    order.push_back(job["component_id"]);
    EXPECT_EQ(job["status"], "done");
    // Compared as paths: Windows writes the root with its own separators.
    const std::string expected = root + "/Downloader/cache/" + job["component_id"].get<std::string>() + "-placeholder.zip";
    EXPECT_EQ(Utf8Path(job["zip_path"].get<std::string>()).lexically_normal(), Utf8Path(expected).lexically_normal());
  }
  ASSERT_THAT(order, ElementsAre("ios_ide_plugin", "ios_console", "offline-signed-ipa", "ios_disk_image"));

  for (const std::string& id : order) {
    json report = call("InstallComponent", json::array({id}));
    EXPECT_EQ(report["ok"], true) << id;
  }
  for (const json& job : call("GetJobStates", json::array())) EXPECT_EQ(job["status"], "installed") << job.dump();

  // The console and the signed IPA package under the root, each with its stamp.
  EXPECT_THAT(ReadFile(root + "/IosConsole/README-Morvelant.txt"), HasSubstr("(ios_console)"));
  EXPECT_THAT(ReadFile(root + "/IosConsole/.mv_installed_version"), HasSubstr("placeholder"));
  EXPECT_TRUE(exists(root + "/Resources/OfflineSignedIpa/offline-signed-ipa.placeholder.txt"));
  EXPECT_TRUE(exists(root + "/Resources/OfflineSignedIpa/.mv_installed_version"));

  // The plugin in IDEA's per-user plugin folder, its folder recorded in the keyed stamp.
  EXPECT_TRUE(exists(plugins + "/ios_ide_plugin.placeholder.txt"));
  EXPECT_THAT(ReadFile(root + "/Plugins/ios/.mv_installed_version.ios_ide_plugin"), HasSubstr("iOS-MorvelantDev"));

  // The disk image in the console's DeveloperDiskImage folder, stamped and cached.
  const std::string ddi = root + "/IosConsole/config/DeveloperDiskImage";
  EXPECT_TRUE(exists(ddi + "/ios_disk_image.placeholder.txt"));
  EXPECT_TRUE(exists(ddi + "/.mv_installed_version"));
  EXPECT_EQ(ReadFile(ddi + "/.mv_onesetup_stamp"), R"({"id":"ios_disk_image","version":"placeholder","md5":""})");
  EXPECT_TRUE(exists(root + "/IosConsole/cache/ios_disk_image/placeholder/ios_disk_image-placeholder.zip"));

  // The signed IPA package seeded into the console's one-setup cache.
  const std::string ipa = root + "/IosConsole/cache/offline_signed_ipa/placeholder";
  EXPECT_TRUE(exists(ipa + "/offline-signed-ipa-placeholder.zip"));
  EXPECT_TRUE(exists(ipa + "/extract/offline-signed-ipa.placeholder.txt"));
  EXPECT_EQ(ReadFile(ipa + "/.mv_onesetup_stamp"), R"({"id":"offline-signed-ipa","version":"placeholder","md5":""})");
}

}  // namespace
}  // namespace mv::testing
