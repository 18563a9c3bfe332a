#include "core/install/plugin_extract.h"

#include <gtest/gtest.h>

#include "core/catalog/manifest.h"
#include "core/install/installed_version.h"
#include "core/install/plugin_location.h"
#include "unit/install/temp_tree.h"

namespace fs = std::filesystem;

namespace mv::pluginextract {
namespace {

using pathrules::PathStyle;
using testing::ScopedEnv;
using testing::TempTree;

constexpr auto W = PathStyle::Windows;
constexpr auto X = PathStyle::Posix;

// A stamp is a file anyone who can write there may edit: its recorded path counts only inside
// the plugin folder the plugin belongs to.
TEST(PluginPaths, RecordedPathCountsOnlyInsideThePluginFolder) {
  const std::string plugins = "/home/u/.local/share/JetBrains/IdeaIC2024.1";
  const std::string computed = plugins + "/iOS-MorvelantDev";
  struct Case {
    const char* name;
    std::string recorded;
    std::string expected;
  } cases[] = {
      {"the plugin's own folder", plugins + "/iOS-MorvelantDev", computed},
      {"the plugins folder (normalised to the plugin's)", plugins, computed},
      {"a nested plugin folder", plugins + "/sub/ios-morveLantdev", plugins + "/sub/ios-morveLantdev"},
      {"the home", "/home/u", computed},
      {"elsewhere, named like the plugin", "/home/u/.config/autostart/iOS-MorvelantDev", computed},
      {"climbing out", plugins + "/../../iOS-MorvelantDev", computed},
      {"a sibling folder sharing the prefix", plugins + "-evil/iOS-MorvelantDev", computed},
      {"nothing recorded", "", computed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(trustedPluginDir("ios_ide_plugin", c.recorded, plugins, X), c.expected);
  }
  EXPECT_EQ(trustedPluginDir("other_plugin", plugins, plugins, X), "");
}

// The same test against several trusted folders, as used once IDEA may be gone: the current
// plugin folder (if any), the user's IDE data folder, the recorded plugins root when it is the
// user's own. A record is used only when named exactly after the plugin and strictly inside.
TEST(PluginPaths, RecordedPathCountsInsideAnyTrustedFolder) {
  const std::string data = "/home/u/.local/share/JetBrains";
  const std::vector<std::string> trusted = {data, "/home/u/ideaplugins"};
  struct Case {
    const char* name;
    std::string recorded;
    std::string expected;
  } cases[] = {
      {"in a versioned data folder", data + "/IdeaIC2024.1/iOS-MorvelantDev", data + "/IdeaIC2024.1/iOS-MorvelantDev"},
      {"its plugins root recorded", data + "/IdeaIC2024.1", data + "/IdeaIC2024.1/iOS-MorvelantDev"},
      {"in the custom folder", "/home/u/ideaplugins/iOS-MorvelantDev", "/home/u/ideaplugins/iOS-MorvelantDev"},
      {"the data folder's own name", data, data + "/iOS-MorvelantDev"},
      {"another letter case", data + "/IdeaIC2024.1/ios-morvelantdev", ""},
      {"elsewhere", "/home/u/.config/iOS-MorvelantDev", ""},
      {"climbing out", data + "/../../../iOS-MorvelantDev", ""},
      {"a relative record", "JetBrains/iOS-MorvelantDev", ""},
      {"nothing recorded", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(recordedPluginDirInside("ios_ide_plugin", c.recorded, trusted, X), c.expected);
  }
  EXPECT_EQ(recordedPluginDirInside("ios_ide_plugin", data + "/x/iOS-MorvelantDev", {}, X), "");
  EXPECT_EQ(recordedPluginDirInside("other_plugin", data + "/x/Other", trusted, X), "");
  EXPECT_EQ(recordedPluginDirInside("ios_ide_plugin", "C:\\Users\\u\\AppData\\Roaming\\JetBrains\\IdeaIC2024.1\\plugins",
                                    {"c:\\users\\u\\appdata\\roaming\\jetbrains"}, W),
            "C:\\Users\\u\\AppData\\Roaming\\JetBrains\\IdeaIC2024.1\\plugins\\iOS-MorvelantDev");
}

TEST(PluginPaths, ExtractPathFromTheFolderTable) {
  const std::string root = "C:\\Users\\u\\AppData\\Roaming\\JetBrains\\IdeaIC2024.1\\plugins";
  EXPECT_EQ(pluginExtractPath(root, "android_ide_plugin", W), root + "\\MorvelantDevTools");
  EXPECT_EQ(pluginExtractPath(" C:/p/ ", " ios_ide_plugin ", W), "C:\\p\\iOS-MorvelantDev");
  EXPECT_EQ(pluginExtractPath("/home/u/.local/share/JetBrains/IdeaIC2024.1/", "harmony_ide_plugin", X),
            "/home/u/.local/share/JetBrains/IdeaIC2024.1/hm-MorvelantDev");
  EXPECT_EQ(pluginExtractPath(root, "other_ide_plugin", W), "");
  EXPECT_EQ(pluginExtractPath(root, "IOS_IDE_PLUGIN", W), "");
  EXPECT_EQ(pluginExtractPath("  ", "ios_ide_plugin", W), "");
}

TEST(PluginPaths, NormalisedFolderAndPluginsRootOfARecordedPath) {
  struct Case {
    PathStyle style;
    const char* id;
    const char* recorded;
    const char* folder;
    const char* pluginsRoot;
  } cases[] = {
      {W, "ios_ide_plugin", "P\\plugins", "P\\plugins\\iOS-MorvelantDev", "P\\plugins"},
      {W, "ios_ide_plugin", "P\\plugins\\ios-morvelantdev", "P\\plugins\\ios-morvelantdev", "P\\plugins"},
      {W, "harmony_ide_plugin", "P/plugins/hm-MorvelantDev/", "P\\plugins\\hm-MorvelantDev", "P\\plugins"},
      {W, "custom_ide_plugin", "P\\plugins", "P\\plugins", "P\\plugins"},
      {W, "ios_ide_plugin", "  ", "", ""},
      {X, "android_ide_plugin", "/d/JetBrains/IdeaIC2024.1", "/d/JetBrains/IdeaIC2024.1/MorvelantDevTools",
       "/d/JetBrains/IdeaIC2024.1"},
      {X, "android_ide_plugin", "/d/p/MorvelantDevTools", "/d/p/MorvelantDevTools", "/d/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.recorded);
    EXPECT_EQ(normalizePluginInstallPath(c.id, c.recorded, c.style), c.folder);
    EXPECT_EQ(pluginsRootFromInstallPath(c.id, c.recorded, c.style), c.pluginsRoot);
  }
}

TEST(PluginPaths, ResolvePluginsRootPrefersTheRecordedOneWhileItExists) {
  TempTree t;
  testing::ScopedHome home(t.dir("home"));
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  const std::string root = t.dir("R");
  t.file("R/IDEA/bin/idea.sh");
  t.file("R/IDEA/product-info.json", R"({"dataDirectoryName":"IdeaIC2024.1"})");
  manifest::Component plugin;
  plugin.ID = "ios_ide_plugin";
  plugin.TargetDir = "Plugins/iOS";

  const std::string userPlugins = testing::userPluginsFolder(t.path("home"), "IdeaIC2024.1");
  // A record inside the plugin folder is used.
  const std::string nested = userPlugins + testing::SystemPath("/nested");
  fs::create_directories(nested);
  ASSERT_TRUE(installedversion::writeInstalledStamp(t.path("R/Plugins/iOS"), "ios_ide_plugin", "1.0",
                                                    nested + "/iOS-MorvelantDev"));
  EXPECT_EQ(resolvePluginPluginsRoot(root, nullptr, plugin).value_or(""), nested);

  // A custom plugins root of the user's own (an earlier idea.plugins.path) is used; the same
  // folder once others may write to it is not.
  const std::string custom = t.dir("ideaplugins");
  ASSERT_TRUE(installedversion::writeInstalledStamp(t.path("R/Plugins/iOS"), "ios_ide_plugin", "1.0",
                                                    custom + "/iOS-MorvelantDev"));
  EXPECT_EQ(resolvePluginPluginsRoot(root, nullptr, plugin).value_or(""), custom);
#ifndef _WIN32  // who else may write is read from the mode bits on Linux only
  fs::permissions(custom, fs::perms::all);
  EXPECT_EQ(resolvePluginPluginsRoot(root, nullptr, plugin).value_or(""), userPlugins);
#endif

  // Once the recorded folder is gone the next installation resolves IDEA's folder again.
  ASSERT_TRUE(installedversion::writeInstalledStamp(t.path("R/Plugins/iOS"), "ios_ide_plugin", "1.0",
                                                    nested + "/iOS-MorvelantDev"));
  fs::remove(nested);
  EXPECT_EQ(resolvePluginPluginsRoot(root, nullptr, plugin).value_or(""), userPlugins);

  // Without IDEA a trusted record that still exists is where the plugin goes again; without
  // one there is nowhere to put it.
  fs::remove_all(t.path("R/IDEA"));
  fs::create_directories(nested);
  EXPECT_EQ(resolvePluginPluginsRoot(root, nullptr, plugin).value_or(""), nested);
  fs::remove(nested);
  auto noIdea = resolvePluginPluginsRoot(root, nullptr, plugin);
  ASSERT_FALSE(noIdea);
  EXPECT_TRUE(noIdea.error().Message().starts_with("未找到 IDEA 安装目录"));
}

}  // namespace
}  // namespace mv::pluginextract
