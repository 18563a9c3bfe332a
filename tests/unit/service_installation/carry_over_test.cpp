// What a product folder holds beyond its old package follows it into the new tree, and the
// old package's own files do not.
#include "core/service/installation/carry_over.h"

#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::carryover {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Tree = std::map<std::string, std::string>;  // path -> content, "<dir>" for a folder

// Folders are listed too, so an empty folder lost or wrongly added shows up in a comparison. The
// paths use forward slashes on every system, as the expected trees do.
Tree treeOf(const std::string& dir) {
  Tree out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string rel = fs::relative(e.path(), dir).generic_string();
    out[rel] = e.is_directory() ? "<dir>" : ReadFile(e.path().string());
  }
  return out;
}

// The folder itself is made first, so a tree without entries still exists on disk. Most old trees
// name files without their folders and rely on WriteFile to make the parents.
void writeTree(const std::string& dir, const Tree& files) {
  fs::create_directories(dir);
  for (const auto& [rel, content] : files) {
    if (content == "<dir>") fs::create_directories(dir + "/" + rel);
    else WriteFile(dir + "/" + rel, content);
  }
}

// The new tree as a patch would have built it, and its manifest's entries.
patch::PatchContents manifestOf(const Tree& newTree) {
  // Folders are left out: {"bin": "<dir>", "bin/run": "v2"} gives the single entry bin/run with
  // size 2.
  patch::PatchContents m;
  for (const auto& [rel, content] : newTree)
    if (content != "<dir>") m.files.push_back({.path = rel, .size = content.size(), .sha256 = ""});
  return m;
}

TEST(CarryOver, OnlyWhatTheOldPackageDidNotInstallFollows) {
#ifdef _WIN32
  GTEST_SKIP() << "the command line's patch tests carry through the same code under Wine";
#endif
  // In the first case bin/dropped stays behind because the old package installed it. The version
  // stamp stays behind too, although the package set does not list it.
  struct Case {
    const char* name;
    Tree oldTree;                   // the product folder before the upgrade
    std::set<std::string> package;  // what the old package installed
    Tree newTree;                   // the new version's tree
    Tree after;                     // the new tree once carried into
    int keptBeside;
  } cases[] = {
      {"the user's files and folders follow, the package's do not",
       {{"bin/run", "v1"}, {"bin/dropped", "v1 only"}, {"notes.txt", "mine"}, {"cache/a/b.bin", "cached"},
        {"empty", "<dir>"}, {".mv_installed_version", "1.0\n"}},
       {"bin/run", "bin/dropped"},
       {{"bin", "<dir>"}, {"bin/run", "v2"}},
       {{"bin", "<dir>"}, {"bin/run", "v2"}, {"notes.txt", "mine"}, {"cache", "<dir>"}, {"cache/a", "<dir>"},
        {"cache/a/b.bin", "cached"}, {"empty", "<dir>"}},
       0},
      {"a file of the user's where the new version brings one is kept beside it",
       {{"conf.ini", "my settings"}, {"tool", "mine"}},
       {},
       {{"conf.ini", "new defaults"}, {"tool", "<dir>"}, {"tool/x", "new"}},
       {{"conf.ini", "new defaults"}, {"conf.ini.mv-keep", "my settings"}, {"tool", "<dir>"}, {"tool/x", "new"},
        {"tool.mv-keep", "mine"}},
       2},
      {"a folder of the package's own files where the new version has a file stays behind",
       {{"lib/a.so", "v1"}, {"lib/b.so", "v1"}},
       {"lib/a.so", "lib/b.so"},
       {{"lib", "v2 made it a file"}},
       {{"lib", "v2 made it a file"}},
       0},
      {"a folder of the user's where the new version has a file goes beside it",
       {{"data/own.db", "mine"}},
       {},
       {{"data", "v2 file"}},
       {{"data", "v2 file"}, {"data.mv-keep", "<dir>"}, {"data.mv-keep/own.db", "mine"}},
       1},
  };
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const std::string oldDir = tmp / ("old-" + std::to_string(++serial)), newDir = tmp / ("new-" + std::to_string(serial));
    writeTree(oldDir, c.oldTree);
    writeTree(newDir, c.newTree);
    auto carried = CarryOver(oldDir, newDir, manifestOf(c.newTree), c.package);
    ASSERT_TRUE(carried) << carried.error().Chain();
    EXPECT_EQ(treeOf(newDir), c.after);
    // Counts what was set aside under a .mv-keep name, not the files inside: conf.ini and tool
    // make 2, while the folder data with its own.db makes 1.
    EXPECT_EQ(carried->keptBeside, c.keptBeside);
    // The case tables name only files in most places, but treeOf also reports their folders. The
    // lambda adds each parent: cache/a/b.bin yields cache and cache/a. It adds them to a copy, so
    // the map being walked does not change.
    EXPECT_EQ(treeOf(oldDir), [&] {
      Tree whole = c.oldTree;
      for (const auto& [rel, content] : c.oldTree)
        for (auto at = rel.find('/'); at != std::string::npos; at = rel.find('/', at + 1)) whole[rel.substr(0, at)] = "<dir>";
      return whole;
    }()) << "the old tree stays whole until the swap";
  }
}

#ifndef _WIN32
TEST(CarryOver, ALinkFailsTheCarry) {
  TempDir tmp;
  const std::string oldDir = tmp / "old", newDir = tmp / "new";
  writeTree(oldDir, {{"notes.txt", "mine"}});
  // The target is relative to the link's own folder, so the link leads to the real notes.txt. The
  // carry must therefore fail because it is a link, not because it is broken.
  fs::create_symlink("notes.txt", oldDir + "/link");
  writeTree(newDir, {{"bin/run", "v2"}});
  // The package set is empty, so everything in the old folder, the link included, counts as the
  // user's.
  auto carried = CarryOver(oldDir, newDir, manifestOf({{"bin/run", "v2"}}), {});
  ASSERT_FALSE(carried);
  // The message has to speak of a link (链接), so a failure for some other reason does not pass.
  EXPECT_NE(carried.error().Message().find("链接"), std::string::npos) << carried.error().Message();
}
#endif

}  // namespace
}  // namespace mv::carryover
