/*
 * Checks the files that record an installed version: one general stamp per folder plus one stamp
 * per key, in a plain form or a JSON form that can also hold an install path. A keyed read falls
 * back to the general stamp when the keyed file is absent, and a keyed write can carry over a path
 * recorded earlier. The tests that touch the disk build a fresh temporary tree, call the stamp
 * functions and compare exact bytes or the values read back. The key and comparison tests work on
 * strings alone.
 */
#include "core/install/installed_version.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include <gtest/gtest.h>

#include "unit/install/temp_tree.h"

namespace mv::installedversion {
namespace {

using testing::readFile;
using testing::TempTree;

TEST(InstalledVersionWrite, PlainAndJsonFormsByteForByte) {
  TempTree t;
  const std::string folder = t.path("product");
  // With both key and path blank the plain form is written: the trimmed version and one newline.
  // The write also has to create the folder, since t.path only names it.
  ASSERT_TRUE(writeInstalledStamp(folder, "", " 1.4.2 ", ""));
  EXPECT_EQ(readFile(folder + "/.mv_installed_version"), "1.4.2\n");
#ifndef _WIN32  // permission bits and umask are Unix-only
  struct stat st {};
  ASSERT_EQ(::stat((folder + "/.mv_installed_version").c_str(), &st), 0);
  // The umask can be read only by setting it, so the lambda sets 0 and at once puts the old value
  // back. A mask of 022 leaves 0644, one of 077 leaves 0600; a fixed 0644 would fail under
  // stricter masks.
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~[] { mode_t m = ::umask(0); ::umask(m); return m; }());
#endif

  // C++ source doubles each backslash once and JSON doubles it again, so one real separator is two
  // characters here and four in the expected text below.
  const std::string pluginPath = "C:\\Users\\u\\AppData\\Roaming\\JetBrains\\IdeaIC2024.1\\plugins\\iOS-MorvelantDev";
  ASSERT_TRUE(writeInstalledStamp(folder, "ios_ide_plugin", "2.0", pluginPath));
  EXPECT_EQ(readFile(folder + "/.mv_installed_version.ios_ide_plugin"),
            "{\n"
            "  \"version\": \"2.0\",\n"
            "  \"install_path\": \"C:\\\\Users\\\\u\\\\AppData\\\\Roaming\\\\JetBrains\\\\IdeaIC2024.1\\\\plugins\\\\iOS-MorvelantDev\"\n"
            "}\n");

  // A key without a path still selects the JSON form; <, > and & are escaped.
  ASSERT_TRUE(writeInstalledStamp(folder, "k", "a<b>&c", ""));
  EXPECT_EQ(readFile(folder + "/.mv_installed_version.k"), "{\n  \"version\": \"a\\u003cb\\u003e\\u0026c\"\n}\n");
  EXPECT_EQ(readInstalledStamp(folder, "k").Version, "a<b>&c");

  // A path without a key selects the JSON form too, in the general stamp.
  ASSERT_TRUE(writeInstalledStamp(folder, "", "", "/opt/x"));
  // The blank version is stored as "unknown", and this write replaces the plain 1.4.2 stamp from
  // the start of the test.
  EXPECT_EQ(readFile(folder + "/.mv_installed_version"), "{\n  \"version\": \"unknown\",\n  \"install_path\": \"/opt/x\"\n}\n");
}

TEST(InstalledVersionWrite, RewriteKeepsTheRecordedPathAndBlankVersionBecomesUnknown) {
  TempTree t;
  const std::string folder = t.dir("stamps");
  ASSERT_TRUE(writeInstalledStamp(folder, "ios_ide_plugin", "1.0", "/home/u/.local/share/JetBrains/IdeaIC2024.1/iOS-MorvelantDev"));
  // An empty path means "keep what is recorded", not "erase it"; otherwise an update that doesn't
  // know the path would lose it.
  ASSERT_TRUE(writeInstalledStamp(folder, "ios_ide_plugin", "  ", ""));
  auto stamp = readInstalledStamp(folder, "ios_ide_plugin");
  EXPECT_EQ(stamp.Version, "unknown");
  EXPECT_EQ(stamp.InstallPath, "/home/u/.local/share/JetBrains/IdeaIC2024.1/iOS-MorvelantDev");

  // A keyed rewrite also keeps a path that only the general stamp recorded.
  ASSERT_TRUE(writeInstalledStamp(folder, "", "1.0", "/legacy/plugins"));
  // This key has no stamp of its own yet, so the path can come only from the general stamp written
  // just before.
  ASSERT_TRUE(writeInstalledStamp(folder, "android_ide_plugin", "2.0", ""));
  EXPECT_EQ(readInstalledStamp(folder, "android_ide_plugin").InstallPath, "/legacy/plugins");

  // A blank folder writes nothing and succeeds.
  EXPECT_TRUE(writeInstalledStamp("  ", "k", "1", ""));
}

TEST(InstalledVersionWrite, FailsWhenTheFolderCannotBeCreated) {
  TempTree t;
  t.file("blocker");
  // A regular file stands where a parent folder is needed, so creating the folder must fail. The
  // error has to reach the caller, and the file in the way must keep its content.
  auto written = writeInstalledStamp(t.path("blocker/sub"), "", "1.0", "");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(readFile(t.path("blocker")), "x");
}

TEST(InstalledVersionRead, AcceptsEveryFormAndFallsBackToTheGeneralStamp) {
  // Text that is not JSON of the expected shape is taken whole, after trimming, as the version:
  // {"version": 3} has a number where a string is needed, so the entire text comes back with no
  // path.
  struct Case {
    const char* name;
    const char* general;  // nullptr: no file
    const char* keyed;    // nullptr: no file
    const char* version;
    const char* path;
  } cases[] = {
      {"plain with blanks", " 2.1 \n", nullptr, "2.1", ""},
      {"json with blanks", nullptr, "{\"version\": \" 3.0 \", \"install_path\": \" /p \"}", "3.0", "/p"},
      {"json keys in other case", nullptr, "{\"VERSION\": \"3.1\"}", "3.1", ""},
      {"broken json", nullptr, "{broken", "{broken", ""},
      {"json of the wrong type", nullptr, "{\"version\": 3}", "{\"version\": 3}", ""},
      {"empty keyed file stops the fallback", "9.9", "", "", ""},
      {"keyed absent, general present", "{\"version\":\"1.2\",\"install_path\":\"/q\"}", nullptr, "1.2", "/q"},
      {"nothing at all", nullptr, nullptr, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    // These conditions test the pointer, not the text: "" creates an empty file while nullptr
    // creates none. The row with an empty keyed file depends on that, because a present but empty
    // stamp hides the general 9.9.
    if (c.general) t.file(".mv_installed_version", c.general);
    if (c.keyed) t.file(".mv_installed_version.ios_ide_plugin", c.keyed);
    auto stamp = readInstalledStamp(t.root(), "ios_ide_plugin");
    EXPECT_EQ(stamp.Version, c.version);
    EXPECT_EQ(stamp.InstallPath, c.path);
  }
}

TEST(InstalledVersionRead, AHugeOrUnreadableStampCountsAsAbsent) {
  TempTree t;
  t.file(".mv_installed_version", "1.0\n");
  // 2 << 20 is 2,097,152 bytes, which only shows that the size limit lies below that; the keyed
  // stamp is then skipped and the general 1.0 answers.
  t.file(".mv_installed_version.big", std::string(2 << 20, '7'));
  EXPECT_EQ(readInstalledStamp(t.root(), "big").Version, "1.0");
  t.dir(".mv_installed_version.dir");
  EXPECT_EQ(readInstalledStamp(t.root(), "dir").Version, "1.0");
  EXPECT_EQ(readInstalledStamp("  ", "").Version, "");
}

TEST(InstalledVersionKeys, SanitisingAndFileNames) {
  EXPECT_EQ(sanitizeVersionKey(" a b/c "), "a_b_c");
  // Replacement works per character, not per byte: the two Chinese characters take six bytes in
  // UTF-8 but give two underscores. Dots, hyphens and underscores stay. Outer blanks are trimmed
  // first, or the key above would gain underscores at both ends.
  EXPECT_EQ(sanitizeVersionKey("插件.v1-x_y"), "__.v1-x_y");
  EXPECT_EQ(sanitizeVersionKey("   "), "");
  EXPECT_EQ(installedVersionPathFor("/r/p", "a b/c"), testing::SystemPath("/r/p/.mv_installed_version.a_b_c"));
  // A blank key sanitises to nothing and selects the general name, without a trailing dot.
  EXPECT_EQ(installedVersionPathFor("/r/p", " "), testing::SystemPath("/r/p/.mv_installed_version"));
}

TEST(InstalledVersionClear, RemovesOnlyTheSelectedStampAndIgnoresMissingFiles) {
  TempTree t;
  t.file(".mv_installed_version", "1\n");
  t.file(".mv_installed_version.ios_ide_plugin", "{}");
  clearInstalledStamp(t.root(), "ios_ide_plugin");
  EXPECT_FALSE(readFile(t.path(".mv_installed_version.ios_ide_plugin")));
  EXPECT_TRUE(readFile(t.path(".mv_installed_version")));
  // Clearing again, clearing in a missing folder and clearing with a blank folder must all pass
  // quietly.
  clearInstalledStamp(t.root(), "ios_ide_plugin");
  clearInstalledStamp(t.path("missing"), "");
  clearInstalledStamp("", "");
}

// Dropping comes before an installation changes the folder: it reports what it cannot do, and
// a folder that is missing or is a link holds no stamp of its own.
TEST(InstalledVersionDrop, RemovesTheStampOrReportsWhyNot) {
  struct Case {
    const char* name;
    // Lambdas without captures convert to this pointer, so each row can carry its own disk layout;
    // the tree is passed in because it is made anew per row.
    void (*layout)(const TempTree&);
    const char* folder;
    // False only for the last row, where a folder that is not empty occupies the stamp's name and
    // must be reported instead of being removed.
    bool ok;
  } cases[] = {
      {"stamp present", [](const TempTree& t) { t.file("p/.mv_installed_version", "1.0\n"); }, "p", true},
      {"no stamp", [](const TempTree& t) { t.file("p/app.bin"); }, "p", true},
      {"no folder", [](const TempTree&) {}, "p", true},
#ifndef _WIN32  // std::filesystem cannot make links with MinGW
      {"folder is a link",
       [](const TempTree& t) {
         t.file("elsewhere/.mv_installed_version", "9.9\n");
         t.link("p", t.path("elsewhere"));
       },
       "p", true},
#endif
      {"a folder under the stamp's name", [](const TempTree& t) { t.file("p/.mv_installed_version/x"); }, "p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempTree t;
    c.layout(t);
    auto dropped = dropInstalledStamp(t.path(c.folder), "");
    EXPECT_EQ(dropped.has_value(), c.ok) << (dropped ? "" : dropped.error().Message());
    // The link row is left out because reading through p would find the stamp in elsewhere, which
    // has to survive.
    if (c.ok && !std::filesystem::is_symlink(t.path("p"))) EXPECT_FALSE(readFile(t.path("p/.mv_installed_version")));
    // Only the link row creates this file. The default makes the check pass in rows without it,
    // while a changed content still fails.
    EXPECT_EQ(readFile(t.path("elsewhere/.mv_installed_version")).value_or("9.9\n"), "9.9\n");
  }
}

// Versions are compared as text after trimming and ignoring letter case, Greek letters included,
// so 1.0 and 1.0.0 differ. An empty catalogue version never counts as a difference, but an empty
// local one does when the catalogue has a version.
TEST(InstalledVersionCompare, VersionsDiffer) {
  struct Case {
    const char* local;
    const char* catalogue;
    bool differ;
  } cases[] = {
      {"1.0", "", false}, {"", "1.0", true},      {"1.0a", "1.0A", false}, {" 1.0 ", "1.0", false},
      {"1.0", "1.0.0", true}, {"v1.0", "1.0", true}, {"ΣA", "σa", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.local) + " vs " + c.catalogue);
    EXPECT_EQ(versionsDiffer(c.local, c.catalogue), c.differ);
  }
}

}  // namespace
}  // namespace mv::installedversion
