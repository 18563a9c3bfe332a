/*
 * Checks the guards that decide whether a folder may be deleted, and the removals that go with
 * them. Tables of root and folder pairs pin each verdict and its exact message for Windows and
 * Posix path rules. The disk tests then build real trees with links and compare what lies outside
 * the root before and after a removal. A randomised test joins both halves: it asks a guard first
 * and calls the matching removal only when the guard accepts.
 */
#include "core/install/removal_guards.h"

#include <random>

#include <gtest/gtest.h>

#include "unit/install/temp_tree.h"

namespace fs = std::filesystem;

namespace mv::pluginextract {
namespace {

using pathrules::PathStyle;
using testing::readFile;
using testing::snapshot;
using testing::TempTree;

// The style is passed explicitly, so both sets of path rules are exercised whatever platform runs
// the tests.
constexpr auto W = PathStyle::Windows;
constexpr auto X = PathStyle::Posix;

struct GuardCase {
  PathStyle style;
  const char* root;
  const char* folder;
  const char* refusal;  // nullptr: safe
};

// The guard comes in as a function pointer, so both root-and-folder guards share this loop. Root
// comes first and folder second; swapping them would still compile, as both are string views.
void checkCases(const std::vector<GuardCase>& cases,
                Result<void> (*guard)(std::string_view, std::string_view, PathStyle)) {
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " | " + c.folder);
    auto verdict = guard(c.root, c.folder, c.style);
    if (!c.refusal) {
      EXPECT_TRUE(verdict.has_value()) << verdict.error().Message();
    } else {
      // In this helper a failed ASSERT returns to the calling test, so the rows after it are not
      // checked in that run.
      ASSERT_FALSE(verdict.has_value());
      EXPECT_EQ(verdict.error().Message(), c.refusal);
      // Each refusal carries this code, even the ones for blank input, so callers can tell
      // refusals apart only by message.
      EXPECT_EQ(verdict.error().Code(), ErrorCode::PathEscape);
    }
  }
}

// A plugin folder must be a direct child of the root and bear a known name in its exact letter
// case, even in Windows style, where the root itself matches in any case. Paths are cleaned first:
// D:\p\..\MorvelantDevTools becomes D:\MorvelantDevTools and is outside D:\p. A folder named
// plugins is refused before containment is looked at, which is why Q\PLUGINS gets that message and
// not the outside one.
TEST(RemovalGuards, PluginFolderRules) {
  constexpr const char* kOutside = "插件目录不在 plugins 根目录内，已拒绝";
  constexpr const char* kDepth = "插件目录层级异常，已拒绝";
  checkCases(
      {
          {W, "P\\plugins", "P\\plugins\\iOS-MorvelantDev", nullptr},
          {W, "D:\\ideaplugins", "D:\\ideaplugins\\MorvelantDevTools", nullptr},
          {W, "d:\\IdeaPlugins", "D:/ideaplugins//hm-MorvelantDev/", nullptr},
          {W, "P\\plugins", "P\\plugins", "不允许删除 plugins 目录本身"},
          {W, "P\\plugins", "Q\\PLUGINS", "不允许删除 plugins 目录本身"},
          {W, "D:\\ideaplugins", "D:\\ideaplugins", "拒绝删除整个插件目录根"},
          {W, "D:\\ideaplugins", "D:\\ideaplugins\\.", "拒绝删除整个插件目录根"},
          {W, "D:\\IdeaPlugins", "d:\\ideaplugins", kOutside},
          {W, "P\\plugins", "P\\plugins\\iOS-MorvelantDev\\lib", kDepth},
          {W, "P\\plugins", "P\\plugins\\Other", "未知插件目录名 Other，已拒绝删除"},
          {W, "P\\plugins", "P\\plugins\\ios-morvelantdev", "未知插件目录名 ios-morvelantdev，已拒绝删除"},
          {W, "P\\plugins", "Q\\x", kOutside},
          {W, "D:\\p", "E:\\p\\MorvelantDevTools", kOutside},
          {W, "D:\\p", "p\\MorvelantDevTools", kOutside},
          {W, "D:\\p", "D:\\p\\..\\MorvelantDevTools", kOutside},
          {W, " ", "D:\\p\\MorvelantDevTools", "插件路径无效"},
          {X, "/d/JetBrains/IdeaIC2024.1", "/d/JetBrains/IdeaIC2024.1/iOS-MorvelantDev", nullptr},
          {X, "/d/ideaplugins", "/d/ideaplugins", "拒绝删除整个插件目录根"},
          {X, "/d/plugins", "/d/plugins", "不允许删除 plugins 目录本身"},
          {X, "/d/IdeaPlugins", "/d/ideaplugins/iOS-MorvelantDev", kOutside},
          {X, "/d/p", "/d/p/iOS-MorvelantDev/lib", kDepth},
          {X, "/d/p", "/d/p/../q/iOS-MorvelantDev", kOutside},
          {X, "/d/p", "d/p/iOS-MorvelantDev", kOutside},
          {X, "/d/p", "", "插件路径无效"},
      },
      assertSafePluginExtractPath);
}

// Here any name and depth will do as long as the folder is strictly below the root. A leading ".."
// counts as climbing only when it is a whole element, so ..cache is accepted, while
// /home/u/Morvelant/a/../.. cleans to /home/u and is refused. In Windows style d:\root is the same
// folder as D:\Root but gets the outside message, because the message for the root itself needs
// equal letter case.
TEST(RemovalGuards, ProductFolderRules) {
  constexpr const char* kOutside = "卸载路径不在安装根目录内，已拒绝";
  checkCases(
      {
          {W, "D:\\Root", "D:\\Root\\IosConsole", nullptr},
          {W, "D:\\Root", "d:\\root\\IosConsole", nullptr},
          {W, "D:\\Root", "D:\\Root\\..cache", nullptr},
          {W, "D:\\Root", "D:\\Root", "拒绝删除安装根目录"},
          {W, "D:\\Root", "D:/Root/", "拒绝删除安装根目录"},
          {W, "D:\\Root", "d:\\root", kOutside},
          {W, "D:\\Root", "D:\\Other", kOutside},
          {W, "D:\\Root", "D:\\Root\\..\\Other", kOutside},
          {W, "D:\\Root", "E:\\Root\\x", kOutside},
          {W, "D:\\Root", "  ", "路径无效"},
          {X, "/home/u/Morvelant", "/home/u/Morvelant/IosConsole", nullptr},
          {X, "/home/u/Morvelant", "/home/u/Morvelant", "拒绝删除安装根目录"},
          {X, "/home/u/Morvelant", "/home/u/morvelant/IosConsole", kOutside},
          {X, "/home/u/Morvelant", "/home/u/Morvelant/../Other", kOutside},
          {X, "/home/u/Morvelant", "/home/u/Morvelant/a/../..", kOutside},
          {X, "/home/u/Morvelant", "Morvelant/x", kOutside},
          {X, "", "/x", "路径无效"},
      },
      assertSafeUninstallPath);
}

// The IDEA home itself and everything below it are refused. The match ends at a separator, so
// idea-IC2 does not count as part of idea-IC, and a blank path is not refused.
TEST(RemovalGuards, NothingInsideTheIdeaInstallation) {
  struct Case {
    PathStyle style;
    const char* path;
    const char* home;
    bool refused;
  } cases[] = {
      {W, "D:\\Root\\IDEA\\idea-IC\\plugins", "D:\\Root\\IDEA\\idea-IC", true},
      {W, "d:\\root\\idea\\IDEA-ic", "D:\\Root\\IDEA\\idea-IC", true},
      {W, "D:\\Root\\IDEA\\idea-IC2\\plugins", "D:\\Root\\IDEA\\idea-IC", false},
      {W, "  ", "D:\\Root\\IDEA\\idea-IC", false},
      {X, "/r/IDEA/idea-IC/plugins/iOS-MorvelantDev", "/r/IDEA/idea-IC", true},
      {X, "/home/u/.local/share/JetBrains/IdeaIC2024.1", "/r/IDEA/idea-IC", false},
      // A home whose cleaned form ends in a blank element is that element, not its parent.
#ifndef _WIN32  // there this style is the native one and the disk is asked too: Wine opens "\t" as its folder
      {W, "\\other", "\t//\t/", false},
#endif
      {W, "\\\t\\plugins", "\t//\t/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto verdict = assertNotIDEAInstallPlugins(c.path, c.home, c.style);
    EXPECT_EQ(!verdict.has_value(), c.refused);
    if (!verdict) {
      // The message shows the cleaned path, not the text that was passed in.
      EXPECT_EQ(verdict.error().Message(),
                "不允许删除 IDEA 安装目录下的 plugins（" + pathrules::CleanedForm(c.path, c.style) + "）");
    }
  }
}

// The guards also hold on the disk: a folder reached through a link is judged where it is.
TEST(RemovalGuardsOnDisk, LinksLeadingOutOfTheRootAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  const std::string root = t.dir("root");
  t.file("outside/keep.txt", "precious");
  t.link("root/escape", t.path("outside"));
  t.dir("outside/IosConsole");
  const auto before = snapshot(t.path("outside"));

  // By its text this path lies inside the root; only resolving the link shows that it is
  // outside/IosConsole.
  EXPECT_EQ(assertSafeUninstallPath(root, root + "/escape/IosConsole").error().Message(), "卸载路径不在安装根目录内，已拒绝");
  // The link itself lies inside the root and may go, as a link.
  ASSERT_TRUE(assertSafeUninstallPath(root, root + "/escape"));
  ASSERT_TRUE(removeTreeInsideRoot(root, root + "/escape"));
  // symlink_status looks at the link itself. A plain exists follows links and would also report a
  // dangling link as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root + "/escape")));
  EXPECT_EQ(snapshot(t.path("outside")), before);

  // A plugins root reached through a link into the IDEA installation.
  t.dir("R/IDEA/idea-IC/plugins");
  t.link("data/JetBrains/IdeaIC2024.1", t.path("R/IDEA/idea-IC/plugins"));
  // The folder does not exist yet, so the guard has to resolve the existing link above it to find
  // that it ends inside the IDEA home.
  EXPECT_FALSE(assertNotIDEAInstallPlugins(t.path("data/JetBrains/IdeaIC2024.1/iOS-MorvelantDev"), t.path("R/IDEA/idea-IC")));
  // A plugin folder under a root whose parent link points elsewhere still resolves inside.
  t.dir("pluginsroot/iOS-MorvelantDev");
  t.link("alias", t.path("pluginsroot"));
  // Root and folder pass through the same link, so both resolve under pluginsroot and the folder
  // is still a direct child.
  EXPECT_TRUE(assertSafePluginExtractPath(t.path("alias"), t.path("alias/iOS-MorvelantDev")));
}

TEST(RemovalGuardsOnDisk, RemovePluginExtractDir) {
  TempTree t;
  const std::string pluginsRoot = t.dir("JetBrains/IdeaIC2024.1");
  t.file("JetBrains/IdeaIC2024.1/iOS-MorvelantDev/lib/a.jar", "jar");
  t.file("JetBrains/IdeaIC2024.1/OtherPlugin/lib/b.jar", "other");
  // A regular file under a known plugin name gets past the name rule and so reaches the check that
  // the target is a directory.
  t.file("JetBrains/IdeaIC2024.1/MorvelantDevTools", "a file");
  t.file("elsewhere/data.bin", "keep");
#ifndef _WIN32  // std::filesystem cannot make links with MinGW
  // A link deep inside the tree to be deleted: the removal must drop the link and not descend into
  // elsewhere.
  t.link("JetBrains/IdeaIC2024.1/iOS-MorvelantDev/lib/out", t.path("elsewhere"));
#endif

  ASSERT_TRUE(removePluginExtractDir(pluginsRoot, pluginsRoot + "/iOS-MorvelantDev"));
  EXPECT_FALSE(fs::exists(pluginsRoot + "/iOS-MorvelantDev"));
  EXPECT_EQ(readFile(t.path("elsewhere/data.bin")), "keep");
  EXPECT_EQ(readFile(pluginsRoot + "/OtherPlugin/lib/b.jar"), "other");

#ifndef _WIN32
  // A plugin folder that is a link goes as a link; what it points at stays.
  t.file("linked/plugin/lib/c.jar", "linked");
  // Now the plugin folder is itself the link, a different case from a link met while walking the
  // tree.
  t.link("JetBrains/IdeaIC2024.1/hm-MorvelantDev", t.path("linked/plugin"));
  ASSERT_TRUE(removePluginExtractDir(pluginsRoot, pluginsRoot + "/hm-MorvelantDev"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(pluginsRoot + "/hm-MorvelantDev")));
  EXPECT_EQ(readFile(t.path("linked/plugin/lib/c.jar")), "linked");
#endif

  // Already gone: success without touching anything.
  EXPECT_TRUE(removePluginExtractDir(pluginsRoot, pluginsRoot + "/iOS-MorvelantDev"));
  // A file in the folder's place.
  auto file = removePluginExtractDir(pluginsRoot, pluginsRoot + "/MorvelantDevTools");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().Message(), "插件路径不是目录：" + pluginsRoot + "/MorvelantDevTools");
  EXPECT_EQ(readFile(pluginsRoot + "/MorvelantDevTools"), "a file");
  // A refusal touches nothing.
  EXPECT_FALSE(removePluginExtractDir(pluginsRoot, pluginsRoot + "/OtherPlugin"));
  EXPECT_TRUE(fs::exists(pluginsRoot + "/OtherPlugin/lib/b.jar"));
}

// Many root/folder pairs written in odd ways ("..", ".", doubled separators, other letter
// case, links inside and outside): whatever a guard accepts, the removal never changes
// anything outside the root.
TEST(RemovalGuardsOnDisk, RandomisedPairsNeverTouchAnythingOutsideTheRoot) {
  // The fixed seed repeats the same rounds on a given standard library, so a failure can be
  // replayed. Other libraries may draw different paths, as the distribution's algorithm is not
  // fixed by the standard.
  std::mt19937 rng(20261216);
  // The empty piece produces doubled or trailing separators. Pieces that name nothing at their
  // position are wanted too, since guards must also judge missing paths.
  const std::vector<std::string> pieces = {"a", "b", "A", "B", "..", ".", "", "lnk_out", "lnk_in", "lnk_up",
                                           "iOS-MorvelantDev", "plugins", "file"};
  // Yields 0 to n - 1; n must not be 0, because n - 1 would wrap around to the largest size_t.
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  int accepted = 0;
  for (int round = 0; round < 200; round++) {
    TempTree t;
    // root = <tmp>/top/root; siblings and parents hold what must survive.
    t.file("top/sibling/keep", "s");
    t.file("top/root/a/b/f", "f");
    t.file("top/root/B/iOS-MorvelantDev/x", "x");
    t.dir("top/root/a/iOS-MorvelantDev");
    t.file("top/root/file", "file");
    t.dir("top/root/plugins/iOS-MorvelantDev");
#ifndef _WIN32  // std::filesystem cannot make links with MinGW: the link pieces name missing folders there
    t.link("top/root/lnk_out", t.path("top/sibling"));
    t.link("top/root/a/lnk_in", t.path("top/root/B"));
    // Relative to top/root/a this target is top, the parent of the root, so a path through it can
    // reach the sibling or come back into the root.
    t.link("top/root/a/lnk_up", "../..");
    t.link("top/root/B/lnk_out", "../../sibling");
#endif
    const std::string root = t.path("top/root");
    auto outsideOfRoot = [&] {
      auto all = snapshot(t.root());
      // Only entries below the root are dropped, since those may change. The trailing slash
      // matters: without it a neighbour whose name merely begins with root would go unchecked.
      std::erase_if(all, [](const auto& entry) { return entry.first.starts_with("top/root/"); });
      return all;
    };
    const auto outside = outsideOfRoot();

    // One round in four spells the root with a capital R: the same folder where the disk ignores
    // letter case, a different one elsewhere.
    std::string folder = pick(4) == 0 ? "top/Root" : "top/root";
    // One to four pieces follow, each after a doubled separator in about a third of the cases. For
    // example top/root//a/../b names b directly below the root.
    const size_t depth = 1 + pick(4);
    for (size_t i = 0; i < depth; i++) folder += std::string(pick(3) == 0 ? "//" : "/") + pieces[pick(pieces.size())];
    const std::string folderPath = t.path(folder);
    SCOPED_TRACE(folder);

    const bool pluginStyle = pick(2) == 0;
    // The same choice picks the guard here and the removal below; mixing the pairs would test a
    // removal against rules it does not belong to.
    Result<void> verdict = pluginStyle ? assertSafePluginExtractPath(root, folderPath) : assertSafeUninstallPath(root, folderPath);
    if (!verdict) {
      EXPECT_EQ(verdict.error().Code(), ErrorCode::PathEscape);
      continue;
    }
    accepted++;
    // The outcome is ignored on purpose: an accepted path may be missing or not a directory. What
    // counts is the state of the disk afterwards.
    Result<void> removed = pluginStyle ? removePluginExtractDir(root, folderPath) : removeTreeInsideRoot(root, folderPath);
    (void)removed;
    EXPECT_TRUE(fs::exists(root)) << "the root itself went";
    EXPECT_EQ(outsideOfRoot(), outside);
  }
  // Guards that refused everything would pass every check above, so more than 20 of the 200 rounds
  // must have been accepted and have reached a removal.
  EXPECT_GT(accepted, 20);
}

}  // namespace
}  // namespace mv::pluginextract
