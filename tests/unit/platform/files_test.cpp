// The link-safe file helpers: what they do with links, read-only files and odd file kinds.
#include "platform/files.h"
#include "platform/linux/folder_entries.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;

// With Refuse a link on the way is an error, with Create it gives way to a real folder. In neither
// case may anything appear in the folder it points to.
TEST(FilesBeneath, LinksOnTheWayAreReplacedWhenCreatingAndRefusedOtherwise) {
  TempDir t;
  fs::create_directories(t / "outside");
  fs::create_directories(t / "base");
  fs::create_symlink(t / "outside", t / "base/a");

  auto refused = OpenFolderBeneath(t / "base", "a/b", MissingFolders::Refuse);
  ASSERT_FALSE(refused);
  // The error names the element where the walk stopped, base/a, and not the whole path that was
  // asked for.
  EXPECT_EQ(refused.error().Message(), "打开 " + (t / "base") + "/a 失败：不是目录");

  auto created = OpenFolderBeneath(t / "base", "a/b", MissingFolders::Create);
  ASSERT_TRUE(created) << created.error().Message();
  EXPECT_FALSE(fs::is_symlink(t / "base/a"));
  EXPECT_TRUE(fs::is_directory(t / "base/a/b"));
  EXPECT_TRUE(fs::is_empty(t / "outside"));

  WriteFile(t / "base/file", "x");
  // Only links give way: an ordinary file in the middle of the path is an error even with Create,
  // so its content is not lost.
  auto throughFile = OpenFolderBeneath(t / "base", "file/c", MissingFolders::Create);
  ASSERT_FALSE(throughFile);
  EXPECT_EQ(throughFile.error().Code(), ErrorCode::Io);
}

TEST(FilesBeneath, OnlyPlainNamesAreAccepted) {
  TempDir t;
  // Besides climbing and absolute paths, the list holds "a//b" and "./a", which would stay inside
  // the base. They are refused too, since each element must be a plain name, neither empty nor a
  // dot.
  for (const char* relative : {"..", "a/../..", "/etc", "a//b", "./a"}) {
    SCOPED_TRACE(relative);
    auto r = OpenFolderBeneath(t.path(), relative, MissingFolders::Create);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Code(), ErrorCode::PathEscape);
  }
}

// All the writes here go to names beside victim or to links that point at it, so the checks of its
// content show whether any of them went through a link.
TEST(FilesBeneath, NewFilesNeverWriteThroughALinkOrStopAtAReadOnlyFile) {
  TempDir t;
  WriteFile(t / "victim", "victim");
  // Opening this file for writing would normally be denied by its mode. Creating must put a new
  // file at the name instead of reopening the old one.
  WriteFile(t / "dir/readonly", "old", 0444);
  fs::create_symlink(t / "victim", t / "dir/link");
  FileHandle folder = *OpenFolderBeneath(t / "dir", "", MissingFolders::Refuse);
  for (const char* name : {"readonly", "link"}) {
    SCOPED_TRACE(name);
    auto file = CreateFileIn(folder, name, 0644);
    ASSERT_TRUE(file) << file.error().Message();
    ASSERT_TRUE(file->WriteAll("new", 3));
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(ReadFile(t / "dir/" + name), "new");
  }
  // Nothing exists at link2 yet: opening for append creates a missing file.
  auto appended = OpenForAppendIn(folder, "link2");
  ASSERT_TRUE(appended);
  fs::create_symlink(t / "victim", t / "dir/link3");
  auto relinked = OpenForAppendIn(folder, "link3");
  ASSERT_TRUE(relinked) << relinked.error().Message();
  ASSERT_TRUE(relinked->WriteAll("x", 1));
  EXPECT_FALSE(fs::is_symlink(t / "dir/link3"));
  EXPECT_EQ(ReadFile(t / "victim"), "victim");

  // Replacing renames over the name: the link goes, its target stays.
  fs::create_symlink(t / "victim", t / "dir/stamp");
  ASSERT_TRUE(ReplaceFileAtomically(t / "dir/stamp", "stamp"));
  EXPECT_FALSE(fs::is_symlink(t / "dir/stamp"));
  EXPECT_EQ(ReadFile(t / "dir/stamp"), "stamp");
  EXPECT_EQ(ReadFile(t / "victim"), "victim");
  // The mode is that of a newly made file; perms::all limits the comparison to the nine permission
  // bits.
  EXPECT_EQ(fs::status(t / "dir/stamp").permissions() & fs::perms::all, fs::perms(0644));
}

TEST(ReadWholeFile, ReadsOnlyRegularFilesWithinTheCap) {
  TempDir t;
  WriteFile(t / "small", "12345");
  // Opening a FIFO for reading normally blocks until a writer comes. ReadWholeFile must turn it
  // down without waiting, or this test would hang.
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0600), 0);
  // The cap is inclusive: the five bytes of "small" pass with a cap of 5 and fail with 4. The
  // device reports no end, so it has to be refused by its kind and not by reading up to the cap.
  struct Case {
    const char* name;
    std::string path;
    size_t cap;
    std::string expected;  // content, or the error message
    bool ok;
  } cases[] = {
      {"within the cap", t / "small", 5, "12345", true},
      {"over the cap", t / "small", 4, "读取 " + (t / "small") + " 失败：文件过大", false},
      {"a FIFO without a writer", t / "fifo", 100, "读取 " + (t / "fifo") + " 失败：不是普通文件", false},
      {"an endless device", "/dev/zero", 100, "读取 /dev/zero 失败：不是普通文件", false},
      {"a folder", t.path(), 100, "读取 " + t.path() + " 失败：是一个目录", false},
      {"missing", t / "gone", 100, "打开 " + (t / "gone") + " 失败：文件或目录不存在", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ReadWholeFile(c.path, c.cap);
    // An ASSERT, because the next line reads the value or the error according to c.ok.
    ASSERT_EQ(r.has_value(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error().Message(), c.expected);
  }
}

TEST(ListFolder, NamesEveryEntryButDotsAndRefusesWhatIsNoFolder) {
  TempDir t;
  WriteFile(t / "dir/file", "x");
  WriteFile(t / "dir/.hidden", "x");
  fs::create_directories(t / "dir/sub");
  // The target does not exist, but the entry does: names are listed without looking at what they
  // point to.
  fs::create_symlink(t / "nowhere", t / "dir/dangling");
  // A link given as the folder itself is followed, unlike the links that OpenFolderBeneath meets
  // on its way.
  fs::create_symlink(t / "dir", t / "link-to-dir");
  fs::create_directories(t / "empty");

  struct Case {
    const char* name;
    std::string path;
    std::vector<std::string> names;  // sorted
    std::string error;               // empty when the listing succeeds
  } cases[] = {
      {"a folder", t / "dir", {".hidden", "dangling", "file", "sub"}, ""},
      {"a link to a folder", t / "link-to-dir", {".hidden", "dangling", "file", "sub"}, ""},
      {"an empty folder", t / "empty", {}, ""},
      {"a file", t / "dir/file", {}, "打开 " + (t / "dir/file") + " 失败：不是目录"},
      {"missing", t / "gone", {}, "打开 " + (t / "gone") + " 失败：文件或目录不存在"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = ListFolder(c.path);
    ASSERT_EQ(r.has_value(), c.error.empty());
    if (!r) {
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(r.error().Code(), ErrorCode::Io);
      continue;
    }
    // A folder's entries come in no promised order, so they are sorted before the comparison.
    std::sort(r->begin(), r->end());
    EXPECT_EQ(*r, c.names);
  }
}

// Reading a folder moves the position of its descriptor, so without a rewind the second listing
// would come back empty. On Linux closedir also closes the descriptor its stream was opened on,
// which here belongs to the caller; the size query at the end proves it is still usable.
TEST(FolderEntries, ListsFromTheStartEachTimeAndLeavesTheDescriptorOpen) {
  TempDir t;
  WriteFile(t / "a", "x");
  WriteFile(t / "b", "x");
  FileHandle folder = *OpenFolderBeneath(t.path(), "", MissingFolders::Refuse);
  auto first = FolderEntries(folder.Descriptor(), t.path());
  auto second = FolderEntries(folder.Descriptor(), t.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->size(), 2u);
  EXPECT_EQ(*second, *first);
  EXPECT_TRUE(FileSizeIn(folder, "a")) << "the caller's descriptor was closed";
}

}  // namespace
}  // namespace mv::platform
