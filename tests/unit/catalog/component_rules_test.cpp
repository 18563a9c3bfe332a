/*
 * Checks the rules that tell which catalogue entries are IDE plugins, which folder a product goes
 * to and in what order a selection of ids is handled. Two builders supply the data: one makes a
 * single record, the other a small catalogue shared by the dependency tests. One table pins what
 * an id waits for, and the sort table then pins how those waits become an order. The tests are
 * table driven, with a trace that names the failing row.
 */
#include "core/catalog/component_rules.h"

#include <gtest/gtest.h>

#include "core/catalog/manifest.h"

namespace mv::componentrules {
namespace {

using Ids = std::vector<std::string>;

// Fields not set here keep their defaults. A test that needs more, such as TargetDir, sets it on
// the returned record.
manifest::Component component(std::string id, std::string category, Ids dependsOn = {}) {
  manifest::Component c;
  c.ID = std::move(id);
  c.Category = std::move(category);
  c.DependsOn = std::move(dependsOn);
  return c;
}

// Entries are picked for the rule they trigger. ios_ide_plugin and custom_plugin name their
// dependencies, android_ide_plugin and ios_disk_image leave them to the id and category rules, and
// loop_a and loop_b wait for each other. A changed dependency here changes the expected results of
// both tables further down.
manifest::Manifest catalogue() {
  manifest::Manifest m;
  m.ManifestVersion = 1;
  m.Components = {
      component("idea_kit", "ide"),
      component("android_console", "center"),
      component("ios_console", "center"),
      component("ios_offline_console", "center"),
      component("android_ide_plugin", "plugin"),
      component("ios_ide_plugin", "plugin", {"idea_kit"}),
      component("custom_plugin", "plugin", {"android_console"}),
      component("ios_disk_image", "docs"),
      component("offline-signed-ipa", "docs", {"ios_console"}),
      component("loop_a", "tool", {"loop_b"}),
      component("loop_b", "tool", {"loop_a"}),
  };
  return m;
}

TEST(ComponentRules, PluginTestAndTargetFolder) {
  // The id rule looks at the ending: android_ide_plugin passes even in category tool, while
  // _ide_plugin_x, with the same text in front, does not.
  struct Case {
    std::string id;
    std::string category;
    bool plugin;
  } cases[] = {
      {"android_ide_plugin", "tool", true},  // by id
      {"helper", "plugin", true},            // by category
      {"helper", "Plugin", false},           // the category is compared exactly
      {"_ide_plugin_x", "tool", false},
      {"idea_kit", "ide", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id + "/" + c.category);
    EXPECT_EQ(isIDEPlugin(component(c.id, c.category)), c.plugin);
  }
  // Without a record there is no category to read, so the id alone decides.
  EXPECT_TRUE(isIDEPlugin(nullptr, "x_ide_plugin")) << "an id missing from the catalogue";

}

// The one target-folder rule, and its answer for a blank target_dir: such a product lands in
// the root itself, which is no folder of its own.
TEST(TargetFolder, JoinsTargetDirWithTheStylesSeparatorsAndKeepsTheRootToNoOne) {
  using pathrules::PathStyle;
  // The style sets every separator in the result, so Tools\IDEA becomes /r/Tools/IDEA under Posix.
  // A target_dir of spaces counts as empty: the target is then the root /r, but the own folder is
  // the empty string. An empty root likewise leaves no own folder, although the target is still
  // Tools/IDEA.
  const struct {
    const char* root;
    const char* targetDir;
    PathStyle style;
    const char* target;  // targetFolder
    const char* own;     // ownFolder
  } cases[] = {
      {"D:\\Morvelant", "Consoles/IosConsole", PathStyle::Windows, "D:\\Morvelant\\Consoles\\IosConsole",
       "D:\\Morvelant\\Consoles\\IosConsole"},
      {"/home/u/Morvelant", "Consoles/IosConsole", PathStyle::Posix, "/home/u/Morvelant/Consoles/IosConsole",
       "/home/u/Morvelant/Consoles/IosConsole"},
      {"/r", "Tools\\IDEA", PathStyle::Posix, "/r/Tools/IDEA", "/r/Tools/IDEA"},
      {"C:\\r", "Tools\\Flasher", PathStyle::Windows, "C:\\r\\Tools\\Flasher", "C:\\r\\Tools\\Flasher"},
      // Climbing out is the removal guards' business; the rule itself is lexical.
      {"/r", "../Other", PathStyle::Posix, "/Other", "/Other"},
      {"/r", "", PathStyle::Posix, "/r", ""},
      {"/r", "  ", PathStyle::Posix, "/r", ""},
      {"", "Tools/IDEA", PathStyle::Posix, "Tools/IDEA", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " + " + c.targetDir);
    manifest::Component product = component("tool", "tool");
    product.TargetDir = c.targetDir;
    EXPECT_EQ(targetFolder(c.root, product, c.style), c.target);
    EXPECT_EQ(ownFolder(c.root, &product, c.style), c.own);
  }
  // No product means no own folder, never the root itself.
  EXPECT_EQ(ownFolder("/r", nullptr, pathrules::PathStyle::Posix), "");
}

TEST(DependsOnForOrder, RulesByCatalogueAndById) {
  const manifest::Manifest m = catalogue();
  // Returns a pointer into m.Components, so m must stay alive and unchanged while the result is
  // used; null means the id is absent.
  auto find = [&](const std::string& id) -> const manifest::Component* {
    for (const auto& c : m.Components)
      if (c.ID == id) return &c;
    return nullptr;
  };
  struct Case {
    std::string id;
    // False passes a null record, which leaves only the id rules. ios_disk_image is tried both
    // ways and must give the same two consoles.
    bool known;
    Ids want;
  } cases[] = {
      {"android_ide_plugin", true, {"idea_kit"}},
      // An explicit depends_on replaces the plugin rule.
      {"custom_plugin", true, {"android_console"}},
      {"unknown_ide_plugin", false, {"idea_kit"}},
      {"ios_disk_image", true, {"ios_console", "ios_offline_console"}},
      // The iOS rule appends without duplicating what depends_on already names.
      {"offline-signed-ipa", true, {"ios_console", "ios_offline_console"}},
      {"ios_disk_image", false, {"ios_console", "ios_offline_console"}},
      {"android_console", true, {}},
      {"_ide_plugi", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // The vectors are compared in order too. For offline-signed-ipa the explicit ios_console stays
    // first and only ios_offline_console is appended.
    EXPECT_EQ(dependsOnForOrder(c.known ? find(c.id) : nullptr, c.id), c.want);
  }
}

// Ids with nothing left to wait for leave from the front of a queue, and an id joins the back once
// its last selected dependency has left. In the iOS row ios_console and idea_kit are ready;
// ios_console releases the ipa and the disk image, then idea_kit releases the plugin, which
// therefore comes last although it was first in the input. Dependencies outside the input do not
// hold an id back, as the single id row shows.
TEST(SortComponentIDsByDepends, OrdersByDependencyWithFifoTies) {
  const manifest::Manifest m = catalogue();
  struct Case {
    std::string name;
    // Null means no catalogue: custom_plugin then has no known dependency and stays ahead of
    // android_console, while offline-signed-ipa still waits for ios_console by its id.
    const manifest::Manifest* catalogue;
    Ids input;
    Ids want;
  } cases[] = {
      {"plugin joins the queue behind ready ids", &m,
       {"android_ide_plugin", "idea_kit", "android_console"},
       {"idea_kit", "android_console", "android_ide_plugin"}},
      {"disk image after offline console", &m,
       {"ios_disk_image", "ios_offline_console"},
       {"ios_offline_console", "ios_disk_image"}},
      {"single id", &m, {"ios_disk_image"}, {"ios_disk_image"}},
      {"explicit depends_on only", &m,
       {"custom_plugin", "idea_kit", "android_console"},
       {"idea_kit", "android_console", "custom_plugin"}},
      {"cycle comes last in input order", &m,
       {"loop_b", "android_console", "loop_a", "idea_kit"},
       {"android_console", "idea_kit", "loop_b", "loop_a"}},
      {"unknown id keeps its place by id rules", &m,
       {"mystery_ide_plugin", "ghost", "idea_kit"},
       {"ghost", "idea_kit", "mystery_ide_plugin"}},
      {"no catalogue: only id rules", nullptr,
       {"offline-signed-ipa", "custom_plugin", "android_console", "ios_console", "idea_kit"},
       {"custom_plugin", "android_console", "ios_console", "idea_kit", "offline-signed-ipa"}},
      {"typical iOS selection", &m,
       {"ios_ide_plugin", "offline-signed-ipa", "ios_disk_image", "ios_console", "idea_kit"},
       {"ios_console", "idea_kit", "offline-signed-ipa", "ios_disk_image", "ios_ide_plugin"}},
      {"empty", &m, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sortComponentIDsByDepends(c.catalogue, c.input), c.want);
  }
}

}  // namespace
}  // namespace mv::componentrules
