// An installed plugin stays listed, its reinstall target stays where it was, and it can be
// removed, whether IDEA is still under the root, has been removed, or now names another plugin
// folder; a record outside every folder a plugin could rightly be in is still not used.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/install/installed_version.h"
#include "platform/native_path.h"
#include "products_fixture.h"
#include "support/scoped_env.h"
#include "support/service_internals.h"

namespace mv::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

enum class Idea { Present, Removed, SettingChanged, SettingReverted };

struct Scenario {
  const char* name;
  Idea idea;
  bool intoCustomFolder;  // installed where idea.properties pointed at the time
};

class PluginWithoutIdeaTest : public ProductsTest {
 protected:
  // IDEA's default per-user plugin folder below home, as the platform lays it out.
  static std::string defaultFolder(const std::string& home) {
#ifdef _WIN32
    return home + "/AppData/Roaming/JetBrains/IdeaIC2024.1/plugins";
#else
    return home + "/.local/share/JetBrains/IdeaIC2024.1";
#endif
  }
  void installIdea(const std::string& at, const std::string& pluginsPath) {
    WriteFile(at + "/bin/idea.sh", "#!/bin/sh\n", 0755);
    WriteFile(at + "/product-info.json", R"({"dataDirectoryName":"IdeaIC2024.1"})");
    WriteFile(at + "/bin/idea.properties", pluginsPath.empty() ? "" : "idea.plugins.path=" + pluginsPath + "\n");
  }
  json listedPlugin() {
    auto rows = call("ListLaunchableInstalled");
    EXPECT_TRUE(rows.has_value());
    if (rows)
      for (const json& row : *rows)
        if (row.value("id", "") == "ios_ide_plugin") return row;
    return nullptr;
  }
};

TEST_F(PluginWithoutIdeaTest, ListReinstallTargetAndUninstallAcrossIdeaStates) {
  const Scenario scenarios[] = {
      {"IDEA present", Idea::Present, false},
      {"IDEA present, custom folder", Idea::Present, true},
      {"IDEA removed", Idea::Removed, false},
      {"IDEA removed, custom folder", Idea::Removed, true},
      {"setting changed to a custom folder", Idea::SettingChanged, false},
      {"custom setting dropped again", Idea::SettingReverted, true},
  };
#ifndef _WIN32
  ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
#endif
  int serial = 0;
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const std::string base = tmp / ("case" + std::to_string(++serial));
    const std::string caseRoot = base + "/root";
    const std::string home = base + "/home";
    fs::create_directories(platform::NativePath(caseRoot));
    ScopedHome scopedHome(home);
    mv::testing::PartsOf(*svc).settings.SetRoot(caseRoot);
    const std::string custom = base + "/ideaplugins";
    const std::string pluginsRoot = s.intoCustomFolder ? custom : defaultFolder(home);
    const std::string pluginDir = pluginsRoot + "/iOS-MorvelantDev";

    // The state at installation time, then what changed since.
    installIdea(caseRoot + "/IDEA", s.intoCustomFolder ? custom : "");
    WriteFile(pluginDir + "/lib/plugin.jar", "plugin");
    WriteFile(pluginsRoot + "/OtherPlugin/lib/other.jar", "other");
    const std::string stampDir = caseRoot + "/Plugins/iOS";
    ASSERT_TRUE(installedversion::writeInstalledStamp(stampDir, "ios_ide_plugin", "3.0", pluginDir).has_value());
    switch (s.idea) {
      case Idea::Present: break;
      case Idea::Removed: fs::remove_all(platform::NativePath(caseRoot + "/IDEA")); break;
      case Idea::SettingChanged: installIdea(caseRoot + "/IDEA", custom); break;
      case Idea::SettingReverted: installIdea(caseRoot + "/IDEA", ""); break;
    }

    const json row = listedPlugin();
    ASSERT_TRUE(row.is_object()) << "the plugin is listed";
    EXPECT_EQ(fs::path(platform::NativePath(row.value("target_dir", ""))), fs::path(platform::NativePath(pluginDir)));
    EXPECT_EQ(row.value("local_version", ""), "3.0");
    EXPECT_TRUE(row.value("can_uninstall", false));

    auto target = call("PreviewInstallPaths", json::array({caseRoot, json::array({"ios_ide_plugin"})}));
    ASSERT_TRUE(target.has_value()) << target.error().Message();
    ASSERT_EQ(target->size(), 1u);
    EXPECT_EQ(fs::path(platform::NativePath((*target)[0].get<std::string>())), fs::path(platform::NativePath(pluginsRoot)))
        << "reinstalled where it was";

    auto removed = call("UninstallProduct", json::array({"ios_ide_plugin"}));
    ASSERT_TRUE(removed.has_value()) << removed.error().Message();
    EXPECT_FALSE(fs::exists(platform::NativePath(pluginDir)));
    EXPECT_EQ(ReadFile(pluginsRoot + "/OtherPlugin/lib/other.jar"), "other");
    EXPECT_TRUE(installedversion::readInstalledStamp(stampDir, "ios_ide_plugin").Version.empty());
    EXPECT_FALSE(listedPlugin().is_object());
  }
}

#ifndef _WIN32  // who else may write is read from the mode bits only on Linux
// With IDEA gone, a record in a folder others may write to (where anyone could have planted
// the plugin folder, or the stamp could have been pointed) is not used: not listed, and the
// removal names the missing IDEA instead of touching it.
TEST_F(PluginWithoutIdeaTest, ARecordInAFolderOthersMayWriteIsNotTrusted) {
  ScopedEnv noDataHome("XDG_DATA_HOME", nullptr);
  ScopedHome scopedHome(tmp / "home");
  const std::string shared = tmp / "shared";
  WriteFile(shared + "/iOS-MorvelantDev/lib/plugin.jar", "plugin");
  fs::permissions(shared, fs::perms::all);
  ASSERT_TRUE(installedversion::writeInstalledStamp(root + "/Plugins/iOS", "ios_ide_plugin", "3.0",
                                                     shared + "/iOS-MorvelantDev")
                  .has_value());
  EXPECT_FALSE(listedPlugin().is_object());
  auto removed = call("UninstallProduct", json::array({"ios_ide_plugin"}));
  ASSERT_FALSE(removed.has_value());
  EXPECT_TRUE(removed.error().Message().starts_with("未找到 IDEA 安装目录")) << removed.error().Message();
  EXPECT_EQ(ReadFile(shared + "/iOS-MorvelantDev/lib/plugin.jar"), "plugin");
}
#endif

}  // namespace
}  // namespace mv::testing
