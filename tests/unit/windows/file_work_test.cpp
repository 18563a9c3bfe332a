// The file work the archive, download and program-search code asks of the platform layer,
// on the wide Win32 APIs: scratch folders and their sweep, reads at an offset, entry
// inspection and times, the product-folder walk, durable removal, and running digests (CNG).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "core/download/stream_digest.h"
#include "platform/files.h"
#include "support/scoped_env.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {
namespace {

// Each fixture test builds a small tree in its own temporary folder with the Win32 helpers, runs
// one group of platform calls on it and then checks the disk or the values returned. In the
// scratch tests the order matters: making or sweeping a scratch folder clears leftovers as a side
// effect, so leftovers and marks must be in place before the call. The digest test touches no
// files and so stands outside the fixture.
class FileWork : public ::testing::Test {
 protected:
  TempDir tmp;
  // Joins with a forward slash; the walk test turns its root to backslashes where the separator
  // matters.
  std::string Path(const std::string& rel) const { return tmp.path() + "/" + rel; }
};

TEST_F(FileWork, ScratchSweepRemovesOnlyFoldersNoLiveProcessMarks) {
  // The ending left01 has the six characters of the template's XXXXXX and no mark exists for it,
  // so this is a leftover. The file inside makes the sweep deal with a folder that is not empty.
  ASSERT_TRUE(MakeFolder(Path("mv-s-left01")));
  ASSERT_TRUE(PutFile(Path("mv-s-left01/part.bin"), "x"));
  // Another process's live folder: its mark exists in the session.
  ASSERT_TRUE(MakeFolder(Path("mv-s-busy01")));
  // The mark is a named mutex ending in the folder's name. Only its existence counts, so it is
  // made without ownership, and the open handle keeps the name alive until CloseHandle below.
  HANDLE busy = ::CreateMutexW(nullptr, FALSE, L"Local\\MorvelantScratch-mv-s-busy01");
  ASSERT_NE(busy, nullptr);
  ASSERT_TRUE(MakeFolder(Path("mv-s-toolongname")));  // not of the pattern's length
  ASSERT_TRUE(MakeFolder(Path("other-left01")));

  // The X's are replaced in the string itself, so after the call first holds the real path. The
  // same call sweeps the folders beside it.
  std::string first = Path("mv-s-XXXXXX");
  auto made = platform::MakeScratchFolder(first);
  ASSERT_TRUE(made) << made.error().Message();
  EXPECT_TRUE(IsFolder(first));
  EXPECT_FALSE(Exists(Path("mv-s-left01")));
  EXPECT_TRUE(IsFolder(Path("mv-s-busy01")));
  EXPECT_TRUE(IsFolder(Path("mv-s-toolongname")));
  EXPECT_TRUE(IsFolder(Path("other-left01")));

  // This process's own folder is in use too.
  std::string second = Path("mv-s-XXXXXX");
  ASSERT_TRUE(platform::MakeScratchFolder(second));
  EXPECT_NE(first, second);
  EXPECT_TRUE(IsFolder(first));

  // Once its process has gone, the busy one is a leftover as well.
  ::CloseHandle(busy);
  // Closing the last handle made Windows drop the mutex name, so the sweep in this third call
  // finds no mark for mv-s-busy01, which two earlier sweeps had left alone.
  std::string third = Path("mv-s-XXXXXX");
  ASSERT_TRUE(platform::MakeScratchFolder(third));
  EXPECT_FALSE(Exists(Path("mv-s-busy01")));
  EXPECT_TRUE(IsFolder(first));

  // A template without the X's has no place for a unique part and is refused.
  std::string bad = Path("mv-s-");
  EXPECT_FALSE(platform::MakeScratchFolder(bad));
}

TEST_F(FileWork, TheTemporaryFolderIsSweptWithoutMakingAFolder) {
  // Neither scratch call below is given a parent folder, so TMP must point here before the first
  // of them. This also keeps the sweep out of the user's real temporary folder.
  ScopedEnv temp("TMP", tmp.path().c_str());
  auto live = platform::CreateScratchFolder("mv-k-");
  ASSERT_TRUE(live) << live.error().Message();
  ASSERT_TRUE(MakeFolder(Path("mv-k-left01")));
  ASSERT_TRUE(PutFile(Path("mv-k-left01/part.bin"), "x"));

  // The live folder matches the prefix and length as well as the leftover does; it stays because
  // this process still has it in use.
  platform::SweepScratchLeftovers("mv-k-");
  EXPECT_FALSE(Exists(Path("mv-k-left01")));
  EXPECT_TRUE(IsFolder(*live));
}

TEST_F(FileWork, ReadAtLeavesTheReadPositionAlone) {
  ASSERT_TRUE(PutFile(Path("digits"), "0123456789"));
  auto file = platform::OpenForRead(Path("digits"));
  ASSERT_TRUE(file) << file.error().Message();
  char buf[8] = {};
  ASSERT_EQ(*file->ReadSome(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "01");
  struct Case {
    int64_t offset;
    size_t size;
    // The file has ten bytes, so 5 bytes from offset 8 is a short read of "89", and a read from
    // offset 10 succeeds with 0 bytes instead of failing.
    std::string want;
  } cases[] = {{5, 3, "567"}, {8, 5, "89"}, {10, 4, ""}, {0, 1, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    auto got = file->ReadAt(buf, c.size, c.offset);
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(std::string(buf, *got), c.want);
  }
  // The first ReadSome stopped at 2. Had ReadAt moved the position, the last case (1 byte from
  // offset 0) would have left it at 1 and this would read "12".
  ASSERT_EQ(*file->ReadSome(buf, 2), 2u);
  EXPECT_EQ(std::string(buf, 2), "23");
}

TEST_F(FileWork, InspectEntryAndMarkModifiedNow) {
  ASSERT_TRUE(PutFile(Path("文件.txt"), "hello"));
  ASSERT_TRUE(MakeFolder(Path("目录")));
  // An old time first, so "now" is visible.
  HANDLE h = ::CreateFileW(W(Path("文件.txt")).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME old{};
  old.dwHighDateTime = 0x01D00000;  // 2014
  ASSERT_TRUE(::SetFileTime(h, nullptr, nullptr, &old));
  ::CloseHandle(h);

  auto file = platform::InspectEntry(Path("文件.txt"), platform::LinkAtPath::Examine);
  ASSERT_TRUE(file) << file.error().Message();
  EXPECT_EQ(file->kind, platform::PathKind::File);
  EXPECT_EQ(file->size, 5);
  EXPECT_EQ(file->permissions, 0644u);
  // The FILETIME above comes to about 1415965000 seconds since 1970, between the two bounds. A
  // value still counted from 1601, about 13 billion seconds, would fail here.
  EXPECT_LT(file->modifiedSeconds, 1500000000);
  EXPECT_GT(file->modifiedSeconds, 1300000000);

  ASSERT_TRUE(platform::MarkModifiedNow(Path("文件.txt")));
  file = platform::InspectEntry(Path("文件.txt"), platform::LinkAtPath::Follow);
  ASSERT_TRUE(file);
  // The minute of slack allows for rounding and a slow run, while the 2014 time, had it stayed,
  // would still be far too small.
  EXPECT_GE(file->modifiedSeconds, static_cast<int64_t>(std::time(nullptr)) - 60);

  auto folder = platform::InspectEntry(Path("目录"), platform::LinkAtPath::Examine);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, platform::PathKind::Folder);
  EXPECT_FALSE(platform::InspectEntry(Path("没有"), platform::LinkAtPath::Follow));

  // Examine reports the junction itself, which is neither file nor folder, and Follow reports what
  // it leads to. Both checks are left out where no junction can be made.
  if (MakeJunction(Path("链接"), Path("目录"))) {
    EXPECT_EQ(platform::InspectEntry(Path("链接"), platform::LinkAtPath::Examine)->kind, platform::PathKind::Other);
    EXPECT_EQ(platform::InspectEntry(Path("链接"), platform::LinkAtPath::Follow)->kind, platform::PathKind::Folder);
  }
}

TEST_F(FileWork, WalkVisitsFilesInOrderWithinTheDepth) {
  ASSERT_TRUE(MakeFolder(Path("p")));
  ASSERT_TRUE(MakeFolder(Path("p/bin")));
  ASSERT_TRUE(MakeFolder(Path("p/bin/deep")));
  ASSERT_TRUE(PutFile(Path("p/bin/idea64.exe"), "MZ"));
  ASSERT_TRUE(PutFile(Path("p/bin/说明.txt"), "x"));
  ASSERT_TRUE(PutFile(Path("p/bin/deep/too-deep.exe"), "MZ"));
  ASSERT_TRUE(PutFile(Path("p/a.cmd"), "@echo"));
  std::vector<std::string> seen;
  std::vector<bool> runnable;
  // Depth counts folders below the root: a.cmd is at 0 and the files in bin at 1, so with a limit
  // of 1 bin/deep is not entered. The visitor returns true to stop the walk, and WalkFiles passes
  // that on as its result.
  const bool stopped = platform::WalkFiles(Path("p"), 1, [&](const platform::WalkedFile& f) {
    seen.push_back(f.path.substr(tmp.path().size() + 1) + "@" + std::to_string(f.depth));
    runnable.push_back(platform::IsExecutableIn(f.folder, f.name));
    return false;
  });
  EXPECT_FALSE(stopped);
  EXPECT_EQ(seen, (std::vector<std::string>{"p/a.cmd@0", "p/bin/idea64.exe@1", "p/bin/说明.txt@1"}));
  // Filled in step with seen: the .cmd and .exe files count as runnable, the .txt file does not.
  EXPECT_EQ(runnable, (std::vector<bool>{true, true, false}));

  seen.clear();
  EXPECT_TRUE(platform::WalkFiles(Path("p"), 5, [&](const platform::WalkedFile& f) {
    seen.push_back(f.name);
    return f.name == "too-deep.exe";
  }));
  // Folders are entered at their place in name order. In bin, deep sorts before idea64.exe, so the
  // walk stops inside deep before idea64.exe is visited.
  EXPECT_EQ(seen, (std::vector<std::string>{"a.cmd", "too-deep.exe"}));

  // A root in the system's form gets its names joined the same way: no mixed separators.
  std::string root = Path("p");
  std::replace(root.begin(), root.end(), '/', '\\');
  seen.clear();
  platform::WalkFiles(root, 1, [&](const platform::WalkedFile& f) {
    // Cutting at root.size() keeps the separator that follows the root, so a forward slash there
    // or further down would show in the comparison.
    seen.push_back(f.path.substr(root.size()));
    return false;
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"\\a.cmd", "\\bin\\idea64.exe", "\\bin\\说明.txt"}));
}

TEST_F(FileWork, RemoveFileDurablyAndReplaceFileDurably) {
  ASSERT_TRUE(MakeFolder(Path("d")));
  ASSERT_TRUE(platform::ReplaceFileDurably(Path("d/stamp"), "v1"));
  // The second write goes over an existing file, which must be replaced and not refused.
  ASSERT_TRUE(platform::ReplaceFileDurably(Path("d/stamp"), "v2"));
  EXPECT_EQ(*platform::ReadWholeFile(Path("d/stamp"), 10), "v2");
  ASSERT_TRUE(platform::RemoveFileDurably(Path("d"), "stamp"));
  EXPECT_FALSE(Exists(Path("d/stamp")));
  EXPECT_TRUE(platform::RemoveFileDurably(Path("d"), "stamp"));    // already gone
  EXPECT_TRUE(platform::RemoveFileDurably(Path("none"), "stamp"));  // no folder at all
  // A missing file counts as removed, as the two calls above show, so this false can only come
  // from the name: it must be a single entry, not a path that climbs out of the folder.
  EXPECT_FALSE(platform::RemoveFileDurably(Path("d"), "../x"));
}

TEST(StreamDigestCng, RunningDigestsGoOnAfterAPeek) {
  // True asks for SHA-256 beside MD5; the object made with false further down leaves sha256 empty.
  pkghash::StreamDigest digest(true);
  digest.Update("a", 1);
  digest.Update("bc", 2);
  // The pieces "a" and "bc" must give the digests of "abc". Finishing a CNG hash object ends it,
  // so Current has to leave the running one usable for the next Update.
  pkghash::Digests abc = digest.Current();
  EXPECT_EQ(abc.md5, "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(abc.sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  digest.Update("", 0);
  EXPECT_EQ(digest.Current().md5, abc.md5);
  digest.Reset();
  EXPECT_EQ(digest.Bytes(), 0);
  // This is the MD5 of empty input, so nothing of "abc" is left after Reset.
  EXPECT_EQ(digest.Current().md5, "d41d8cd98f00b204e9800998ecf8427e");
  pkghash::StreamDigest md5Only(false);
  md5Only.Update("abc", 3);
  EXPECT_EQ(md5Only.Current().sha256, "");
}

}  // namespace
}  // namespace mv::testing::win
