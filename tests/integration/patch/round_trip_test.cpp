/*
 * Builds pairs of packages from entry lists, makes a patch between them and applies it to an
 * installed copy of the old one. Installing the new package directly gives the reference tree, so
 * a patch is judged by its outcome as well as by its manifest. The order matters: the manifest is
 * read back from the patch file, the installed tree is checked against it, and only then is the
 * patch applied into a separate scratch folder. Two further tests cover refusals, one while a
 * patch is made and one while the installed tree is checked.
 */
#include <gtest/gtest.h>

#include <optional>

#include "core/patch/patch.h"
#include "patch_fixtures.h"

namespace mv::patch {
namespace {

using namespace mv::patch::testing;

// Overwrites 16 bytes at each offset and keeps the length. An offset must leave 16 bytes after it:
// replace clips at the end, so a later one would make the string longer. (64 << 10) - 16 = 65520
// is the last that fits in 64 KiB. The string is taken by value, so the caller's original still
// serves as the old content.
std::string Edited(std::string s, std::initializer_list<size_t> at) {
  for (size_t i : at) s.replace(i, 16, "0123456789abcdef");
  return s;
}

// The first three split up the files of the new package, so in each case below they add up to its
// file count; folders are not counted. removed counts old paths that are gone, even when their
// content lives on: a pure rename is {1, 0, 0, 1}.
struct Counts {
  std::uint64_t unchanged, delta, added, removed;
};

// apply(make(old, new)) on the installed old tree must give exactly what installing new gives.
TEST(PatchRoundTrip, RebuildsTheNewTreeByteForByte) {
  const std::string big = Noise(200 << 10, 1);
  const std::string jar = Noise(100 << 10, 2);
  const std::string shared = Noise(50 << 10, 3);
  const std::string wide = Noise(64 << 10, 4);
  struct Case {
    const char* name;
    std::vector<ArchiveEntry> oldEntries, newEntries;
    Counts counts;
    // path -> the old path it must come from unchanged ("" for a delta against its own path)
    std::map<std::string, std::string> reused = {};
    // In the first case 32 edited bytes in a 200 KiB file must fit in a 16 KiB patch. The default
    // sets no limit in practice.
    std::uint64_t maxPatchBytes = UINT64_MAX;  // proves the old file was used as the reference
    // A base-2 logarithm: 10 asks for a window of 1024 bytes, against a file of 64 KiB whose edits
    // lie at its start, middle and very end.
    int maxWindowLog = 31;
    bool oldAsTarXz = false;
  } cases[] = {
      {"added, removed and changed",
       {FileEntry("bin/run", big, 0755), FileEntry("lib/a.txt", "alpha"), FileEntry("doc/gone.txt", "x")},
       {FileEntry("bin/run", Edited(big, {5000, 150000}), 0755), FileEntry("lib/a.txt", "alpha"),
        FileEntry("lib/b.txt", "bravo")},
       {1, 1, 1, 1},
       {{"lib/a.txt", "lib/a.txt"}, {"bin/run", ""}},
       16 << 10},
      {"renamed by content", {FileEntry("lib/v1/core.jar", jar)}, {FileEntry("lib/v2/core.jar", jar)}, {1, 0, 0, 1},
       {{"lib/v2/core.jar", "lib/v1/core.jar"}}, 4 << 10},
      {"one old file feeds a copy and its own changed path",
       {FileEntry("a.bin", shared)},
       {FileEntry("a.bin", Edited(shared, {100})), FileEntry("b.bin", shared)},
       {1, 1, 0, 0},
       {{"b.bin", "a.bin"}, {"a.bin", ""}},
       8 << 10},
      {"modes changed, content kept",
       {FileEntry("bin/tool", "tool", 0644), FileEntry("bin/script", "script", 0755)},
       {FileEntry("bin/tool", "tool", 0755), FileEntry("bin/script", "script", 0644)},
       {2, 0, 0, 0}},
      {"empty files and folders",
       {FileEntry("e1", ""), FileEntry("full", "content"), FileEntry("grows", ""), FolderEntry("gone/")},
       {FileEntry("e1", ""), FileEntry("full", ""), FileEntry("grows", "grown"), FolderEntry("keep/inner/")},
       {0, 0, 3, 0}},
      {"a file larger than the window",
       {FileEntry("big", wide)},
       {FileEntry("big", Edited(wide, {0, 30000, (64 << 10) - 16}))},
       {0, 1, 0, 0},
       {{"big", ""}},
       UINT64_MAX,
       10},
      {"old package a tar.xz, new a zip",
       {FileEntry("deep/er/file", "one"), FileEntry("top", "t")},
       {FileEntry("deep/er/file", "two"), FileEntry("top", "t")},
       {1, 1, 0, 0},
       {},
       UINT64_MAX,
       31,
       true},
  };
  // Each case works in its own temporary folder. A failed ASSERT returns from the whole test, so
  // the cases after it do not run.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir work;
    const std::string oldPackage = work / (c.oldAsTarXz ? "old.tar.xz" : "old.zip");
    if (c.oldAsTarXz)
      ASSERT_TRUE(mv::testing::WriteTarXz(oldPackage, c.oldEntries));
    else
      Package(oldPackage, c.oldEntries);
    Package(work / "new.zip", c.newEntries);
    Install(oldPackage, work / "installed");
    Install(work / "new.zip", work / "expected");
    // Taken before the patch is made or applied, so that the comparison at the end shows any write
    // to the installed tree.
    const auto installedBefore = Snapshot(work / "installed");

    MakePatchOptions options;
    options.fromVersion = "1.0";
    options.toVersion = "2.0";
    options.maxWindowLog = c.maxWindowLog;
    auto made = MakePatch(oldPackage, work / "new.zip", work / "p.patch", options);
    ASSERT_TRUE(made) << made.error().Chain();
    EXPECT_EQ(made->unchanged, c.counts.unchanged);
    EXPECT_EQ(made->delta, c.counts.delta);
    EXPECT_EQ(made->added, c.counts.added);
    EXPECT_EQ(made->removed, c.counts.removed);
    EXPECT_EQ(made->patchBytes, fs::file_size(mv::testing::Utf8Path(work / "p.patch")));
    EXPECT_LE(made->patchBytes, c.maxPatchBytes);
    // The name with .part must be gone once MakePatch has succeeded.
    EXPECT_FALSE(fs::exists(mv::testing::Utf8Path(work / "p.patch.part")));

    auto manifest = ReadPatchContents(work / "p.patch");
    ASSERT_TRUE(manifest) << manifest.error().Chain();
    EXPECT_EQ(manifest->fromVersion, "1.0");
    EXPECT_EQ(manifest->toVersion, "2.0");
    // For the copy case, b.bin must be Unchanged with old path a.bin, while a.bin must be a Delta
    // whose old path is a.bin itself. One old file may thus be the source of two new ones.
    for (const auto& [path, from] : c.reused) {
      SCOPED_TRACE(path);
      auto e = std::find_if(manifest->files.begin(), manifest->files.end(),
                            [&](const PatchFileEntry& f) { return f.path == path; });
      ASSERT_NE(e, manifest->files.end());
      EXPECT_EQ(e->source, from.empty() ? FileSource::Delta : FileSource::Unchanged);
      EXPECT_EQ(e->oldPath, from.empty() ? path : from);
    }
    ASSERT_TRUE(CheckInstalledTree(*manifest, work / "installed"));

    // Progress may repeat a value but not fall, and may not pass its total. The last call must
    // report the full size of the new tree, so stopping short of the end fails too.
    std::uint64_t lastDone = 0, lastTotal = 0;
    bool ordered = true;
    auto applied = ApplyPatch(work / "p.patch", work / "installed", work / "scratch",
                              [&](std::uint64_t done, std::uint64_t total) {
                                ordered = ordered && done >= lastDone && done <= total;
                                lastDone = done;
                                lastTotal = total;
                              });
    ASSERT_TRUE(applied) << applied.error().Chain();
    EXPECT_EQ(Snapshot(work / "scratch"), Snapshot(work / "expected"));
    EXPECT_EQ(Snapshot(work / "installed"), installedBefore);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(lastTotal, manifest->NewTreeBytes());
    EXPECT_EQ(lastDone, manifest->NewTreeBytes());
  }
}

#ifndef _WIN32
// A name that is no UTF-8 (Linux keeps the bytes of a GNU tar's old header; zip names are
// always decoded to UTF-8) cannot go into the JSON manifest:
// refused by name, and no patch file is left.
TEST(MakePatch, RefusesANameThatIsNotUtf8) {
  TempDir work;
  ASSERT_TRUE(mv::testing::WriteTarXz(work / "old.tar.xz", {FileEntry("a", "a")}));
  // The byte 0xFF occurs in no valid UTF-8 text. The escape ends at the dot, which is not a
  // hexadecimal digit. Only the new package holds such a name, so the old one cannot be the cause
  // of the refusal.
  ASSERT_TRUE(mv::testing::WriteTarXz(work / "new.tar.xz", {FileEntry("a", "a"), FileEntry("bad\xff.txt", "b")}));
  auto made = MakePatch(work / "old.tar.xz", work / "new.tar.xz", work / "p.patch", {});
  ASSERT_FALSE(made);
  EXPECT_NE(made.error().Message().find("的名称不是 UTF-8"), std::string::npos) << made.error().Message();
  EXPECT_FALSE(fs::exists(work / "p.patch"));
  EXPECT_FALSE(fs::exists(work / "p.patch.part"));
}
#endif

// Files the manifest does not name (the installed-version stamp, say) are neither checked nor
// carried over; a used file changed, missing or replaced by a link is named in the refusal.
TEST(CheckInstalledTree, RefusesATreeWhoseUsedFilesDiffer) {
  TempDir work;
  // lib/core differs between the packages and lib/same does not, so the manifest draws on one old
  // file for a delta and on one taken over unchanged. The cases below damage one or the other.
  Package(work / "old.zip", {FileEntry("lib/core", Noise(4096, 5)), FileEntry("lib/same", "same")});
  Package(work / "new.zip", {FileEntry("lib/core", Noise(4096, 6)), FileEntry("lib/same", "same")});
  ASSERT_TRUE(MakePatch(work / "old.zip", work / "new.zip", work / "p.patch", {}));
  auto manifest = ReadPatchContents(work / "p.patch");
  ASSERT_TRUE(manifest);

  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
    std::string error;  // "" for success, else a part of the message
  } cases[] = {
      {"intact", [](const std::string&) {}, ""},
      {"a file it does not use added", [](const std::string& d) { WriteFile(d + "/.installed-version", "1"); }, ""},
      {"one changed file", [](const std::string& d) { WriteFile(d + "/lib/same", "user edit"); },
       "已安装的文件 lib/same 已被改动"},
      {"one missing file", [](const std::string& d) { fs::remove(mv::testing::Utf8Path(d + "/lib/core")); },
       "已安装的文件 lib/core 缺失"},
#ifndef _WIN32
      {"a link with the same content",
       [](const std::string& d) {
         // The file moves to a place beside the product folder, and a link takes its name. Reading
         // through the link would give the right bytes, so only a look at the kind of file can
         // tell the difference; it is reported as missing.
         fs::rename(d + "/lib/same", d + "/../moved");
         fs::create_symlink(d + "/../moved", d + "/lib/same");
       },
       "已安装的文件 lib/same 缺失"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The changes damage the tree, so each case installs the old package afresh. The patch and its
    // manifest are only read and are shared by all cases.
    TempDir installed;
    Install(work / "old.zip", installed / "product");
    c.change(installed / "product");
    auto checked = CheckInstalledTree(*manifest, installed / "product");
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error().Message();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_NE(checked.error().Message().find(c.error), std::string::npos) << checked.error().Message();
    }
  }
}

}  // namespace
}  // namespace mv::patch
