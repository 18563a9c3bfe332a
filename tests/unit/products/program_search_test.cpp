#include "core/products/program_search.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace mv::openproduct {
namespace {

using mv::testing::TempDir;
using mv::testing::WriteFile;

TEST(FindNamedRunnableUnder, CandidateOrderDecidesBetweenNamesWalkOrderWithinOne) {
  TempDir t;
  WriteFile(t / "a/b/second.exe");
  WriteFile(t / "z/first.exe");
  WriteFile(t / "b/FIRST.EXE");  // same name in another case, met earlier in walk order
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"First.exe", "second.exe"}, 4), t / "b/FIRST.EXE");
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"missing.exe", "second.exe"}, 4), t / "a/b/second.exe");
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"", "dir/missing.exe"}, 4), "");
}

TEST(FindNamedRunnableUnder, DepthBoundAndLinksNotFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "links on Windows are junctions and symbolic links: unit/windows covers them";
#endif
  TempDir t;
  WriteFile(t / "1/2/3/4/deep.exe");      // five elements below the root: found with depth 4
  WriteFile(t / "1/2/3/4/5/deeper.exe");  // six: not found
  TempDir outside;
  WriteFile(outside / "linked.exe");
  std::filesystem::create_directory_symlink(outside.path(), t / "link");
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"deep.exe"}, 4), t / "1/2/3/4/deep.exe");
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"deeper.exe"}, 4), "");
  EXPECT_EQ(findNamedRunnableUnder(t.path(), {"linked.exe"}, 4), "");
}

TEST(FindRunnableUnder, FilesAndFoldersOfOneFolderTogetherInNameOrder) {
  TempDir t;
  WriteFile(t / "b-tool.exe");
  WriteFile(t / "a-sub/inner.exe");
  WriteFile(t / "0-readme.txt");
  EXPECT_EQ(findRunnableUnder(t.path(), 3), t / "a-sub/inner.exe");
}

TEST(FindRunnableUnder, TakesExecutableFilesOfThisSystem) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no execute permission: its runnable files go by their extension";
#endif
  TempDir t;
  WriteFile(t / "a-data.bin", "x", 0644);
  WriteFile(t / "bin/tool", "#!/bin/sh\n", 0755);
  EXPECT_EQ(findRunnableUnder(t.path(), 3), t / "bin/tool");
  TempDir none;
  WriteFile(none / "notes.txt");
  EXPECT_EQ(findRunnableUnder(none.path(), 3), "");
  EXPECT_EQ(findRunnableUnder(none / "missing", 3), "");
}

// One walk gives both answers with each search's own depth bound: the named search goes a
// level deeper than the fallback, and a file named as a later candidate does not end it.
TEST(FindProgramsUnder, OneWalkKeepsEachSearchsDepth) {
  TempDir t;
  WriteFile(t / "a/1/2/3/tool", "#!/bin/sh\n", 0755);      // depth 4: too deep for the fallback
  WriteFile(t / "b/1/2/late.exe");                          // depth 3: the fallback's hit
  WriteFile(t / "c/second.exe");                            // a later candidate, met first
  WriteFile(t / "d/1/2/3/first.exe");                       // the first candidate, at depth 4
  WriteFile(t / "e/1/2/3/4/too-deep.exe");
  struct {
    const char* name;
    std::vector<std::string> candidates;
    int namedDepth, runnableDepth;
    std::string named, runnable;
  } cases[] = {
      {"first candidate wins over one met earlier", {"first.exe", "second.exe"}, 4, 3, t / "d/1/2/3/first.exe", ""},
      {"later candidate when the first is missing", {"gone.exe", "second.exe"}, 4, 3, t / "c/second.exe",
       t / "b/1/2/late.exe"},
      {"nothing named: fallback within depth 3", {"gone.exe", "too-deep.exe"}, 4, 3, "", t / "b/1/2/late.exe"},
      {"fallback left out", {"gone.exe"}, 4, -1, "", ""},
      {"no candidates", {}, 4, 3, "", t / "b/1/2/late.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramHits hits = findProgramsUnder(t.path(), c.candidates, c.namedDepth, c.runnableDepth);
    EXPECT_EQ(hits.named, c.named);
    if (c.named.empty()) EXPECT_EQ(hits.runnable, c.runnable);
  }
#ifndef _WIN32  // an execute bit makes "tool" runnable; Windows goes by the extension
  EXPECT_EQ(findRunnableUnder(t.path(), 4), t / "a/1/2/3/tool");
#endif
}

TEST(WithNativeProgramNames, AddsBareNameAfterEachExe) {
  EXPECT_EQ(withNativeProgramNames({"console-new.exe", "固件烧录器.exe", "Launcher"}),
            (std::vector<std::string>{"console-new.exe", "console-new", "固件烧录器.exe", "固件烧录器", "Launcher"}));
}

}  // namespace
}  // namespace mv::openproduct
