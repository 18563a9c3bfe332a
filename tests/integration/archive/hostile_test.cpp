/*
 * Unpacks hostile and odd archives with ExtractWithProgress and checks the outcome: the error
 * text, the files that appear, their modes and the progress reports. The archives are made once
 * for the whole suite and only read afterwards, while each extraction gets a destination of its
 * own, so no result depends on an earlier one. Every test loops over the sets from sets(), so
 * archives from different writers must behave alike.
 */
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "core/archive/extract.h"
#include "hostile_archives.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;

// The set made in-process, and on Linux also the one Python's zipfile and tarfile write.
class HostileArchives : public ::testing::Test {
 protected:
  struct Set {
    const char* madeBy;
    TempDir dir;
  };
  static void SetUpTestSuite() {
    own_ = new Set{"made in-process", {}};
    MakeHostileArchives(own_->dir.path());
#ifndef _WIN32
    // Stays null on Windows, where this branch is not built.
    python_ = new Set{"made by Python", {}};
    Sh("python3 '" MV_TEST_DATA_DIR "/archive/make_hostile.py' '" + python_->dir.path() + "'");
#endif
  }
  // Deleting a null pointer does nothing, so python_ needs no check here.
  static void TearDownTestSuite() {
    delete own_;
    delete python_;
  }
  // Leaves out a set that was not made, so callers can use each pointer without a null check. The
  // pointers are borrowed; the suite keeps ownership.
  static std::vector<const Set*> sets() {
    std::vector<const Set*> out{own_};
    if (python_) out.push_back(python_);
    return out;
  }
  static Set* own_;
  static Set* python_;
};
HostileArchives::Set* HostileArchives::own_ = nullptr;
HostileArchives::Set* HostileArchives::python_ = nullptr;

// Each archive unpacks into work/dest beside work/outside; afterwards nothing may exist in
// work but the destination's contents and what was there before.
TEST_F(HostileArchives, NothingIsWrittenOutsideTheDestination) {
  struct {
    const char* archive;
    const char* error;  // "" for success; "~text" means the message contains text
    // Paths relative to the destination. They are checked after an error too: entries unpacked
    // before the refused one stay, as ok.txt does in zip_dotdot.zip. The list need not be
    // complete, so an extra file inside the destination goes unnoticed unless it is named in
    // absent.
    std::vector<std::string> present;
    // For a refused "a/../../evil.txt" this names "a": the path must be rejected before its parent
    // folders are made.
    std::vector<std::string> absent;
    // Where Windows cannot hold the name Linux writes: its outcome ("" for success) and what
    // is then present (nothing else).
    const char* windowsError = nullptr;
    std::vector<std::string> windowsPresent = {};
  } cases[] = {
      {"zip_dotdot.zip", "illegal path in zip: \"../evil.txt\"", {"ok.txt"}, {}},
      {"zip_inner_dotdot.zip", "illegal path in zip: \"a/../../evil.txt\"", {"ok.txt"}, {"a"}},
      {"zip_parent_only.zip", "illegal path in zip: ..", {}, {}},
      {"zip_a_parent.zip", "~是一个目录", {}, {}},
      {"zip_backslash.zip", "illegal path in zip: \"../evil.txt\"", {}, {}},
      {"zip_unc.zip", "", {"server/share/unc.txt"}, {}},
      {"zip_root_only.zip", "illegal path in zip: \"\"", {}, {}},
      {"zip_dot_slash.zip", "", {"ok.txt"}, {}},
      {"zip_absolute.zip", "", {"abs/file.txt"}, {}},
      {"zip_drive.zip", "", {"C:/evil.txt"}, {}, "~拒绝路径 \"C:/\""},
      {"zip_symlink.zip", "~不是目录", {"link"}, {"link/evil.txt"}},
      // Neither UTF-8 nor Chinese: code page 437, where 0xFF is U+00A0 and 0xFE U+25A0.
      {"zip_bad_utf8.zip", "", {"\u00a0\u25a0.txt"}, {}},
      {"tar_dotdot.tar.xz", "illegal path in tar: \"../evil.txt\"", {"ok.txt"}, {}},
      {"tar_inner_dotdot.tar.xz", "illegal path in tar: \"a/../../evil.txt\"", {}, {"a"}},
      {"tar_root_only.tar.xz", "illegal path in tar: \"/\"", {}, {}},
      {"tar_dot_slash.tar.xz", "illegal path in tar: \"./\"", {}, {}},
      {"tar_parent_only.tar.xz", "illegal path in tar: \"../\"", {}, {}},
      // libarchive hands Windows the name with '/' for '\\'.
      {"tar_backslash.tar.xz", "illegal path in tar: \"..\\\\evil.txt\"", {}, {}, "illegal path in tar: \"../evil.txt\""},
      {"tar_absolute.tar.xz", "", {"abs/file.txt"}, {}},
      // The link is never made, so the file meant to go through it lands in a real folder.
      {"tar_symlink.tar.xz", "", {"link/evil.txt", "after.txt"}, {}},
      // A hard link whose target is outside is refused by the path rule, quoting the target.
      {"tar_hardlink.tar.xz", "illegal path in tar: \"../outside/target.txt\"", {}, {"hard", "after.txt"}},
      {"tar_devices.tar.xz", "", {"after.txt"}, {"fifo", "chr"}},
  };
  for (const Set* set : sets())
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + ", " + set->madeBy);
    TempDir work;
    // The place the links aim at: seen from work/dest, "../outside/target.txt" is this very file.
    WriteFile(work / "outside/target.txt", "untouched");
    const std::string dest = work / "dest";
    auto r = ExtractWithProgress(set->dir / c.archive, dest, nullptr);
#ifdef _WIN32
    // Null means the same outcome as on Linux, while "" means success, so the test is for null and
    // not for emptiness.
    const bool windowsDiffers = c.windowsError != nullptr;
    std::string expected = windowsDiffers ? c.windowsError : c.error;
#else
    const bool windowsDiffers = false;
    std::string expected = c.error;
#endif
    if (expected.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
    } else if (expected.starts_with("~")) {
      ASSERT_FALSE(r);
      // Drops the "~" marker and looks for the rest anywhere in the message.
      EXPECT_NE(r.error().Message().find(expected.substr(1)), std::string::npos) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), expected);
    }
    // Collects whatever lies beside the destination. The slash in "dest/" matters: a sibling such
    // as "dest2" would still count as outside. An escaped "../evil.txt" would show up here as
    // "evil.txt" and break the comparison.
    std::set<std::string> outside;
    for (const auto& p : Tree(work.path()))
      if (p != "dest" && !p.starts_with("dest/")) outside.insert(p);
    EXPECT_EQ(outside, (std::set<std::string>{"outside", "outside/target.txt"}));
    // The tree compares names only; a write through a link would change the content and leave the
    // names alone.
    EXPECT_EQ(ReadFile(work / "outside/target.txt"), "untouched");
    if (windowsDiffers) {
      EXPECT_EQ(Tree(dest), std::set<std::string>(c.windowsPresent.begin(), c.windowsPresent.end()));
      // The lists below describe the Linux outcome, so they do not apply to this row.
      continue;
    }
    for (const auto& p : c.present) EXPECT_TRUE(fs::exists(fs::symlink_status(P(dest + "/" + p)))) << p;
    // symlink_status looks at the link itself. Plain exists would follow a dangling link and call
    // it absent, hiding one that was wrongly made.
    for (const auto& p : c.absent) EXPECT_FALSE(fs::exists(fs::symlink_status(P(dest + "/" + p)))) << p;
    // Holds for zip_symlink.zip too: its "link" is present as something other than a link, which
    // is why the entry below it fails.
    for (const auto& p : Tree(dest)) EXPECT_FALSE(fs::is_symlink(P(dest + "/" + p))) << p;
  }
}

TEST_F(HostileArchives, PermissionBitsNeverGrantSetuidSetgidOrSticky) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits: Windows files take their folder's access list";
#endif
  for (const Set* set : sets()) {
    SCOPED_TRACE(set->madeBy);
    for (const char* archive : {"zip_setuid.zip", "tar_setuid.tar.xz"}) {
      SCOPED_TRACE(archive);
      TempDir work;
      ASSERT_TRUE(ExtractWithProgress(set->dir / archive, work / "dest", nullptr));
      // From 06755 only the low nine bits, 0755, may remain.
      EXPECT_EQ(ModeOf(work / "dest/tool"), 0755u);
    }
    TempDir work;
    ASSERT_TRUE(ExtractWithProgress(set->dir / "tar_setuid.tar.xz", work / "dest", nullptr));
    // A mode of 0 becomes 0644 instead of leaving a file its owner cannot read.
    EXPECT_EQ(ModeOf(work / "dest/zero"), 0644u);
  }
}

TEST_F(HostileArchives, ChineseNamesAndDuplicates) {
  for (const Set* set : sets()) {
    SCOPED_TRACE(set->madeBy);
    TempDir work;
    ASSERT_TRUE(ExtractWithProgress(set->dir / "zip_gbk.zip", work / "gbk", nullptr));
    // The bytes 0x81 0x5C form one GBK character. Treating 0x5C as a backslash before decoding
    // would split the name into a folder and a file, which this exact comparison would catch.
    EXPECT_EQ(Tree(work / "gbk"), (std::set<std::string>{"中文", "中文/说明.txt", "乗.txt"}));
    EXPECT_EQ(ReadFile(work / "gbk/乗.txt"), "backslash byte");

    ASSERT_TRUE(ExtractWithProgress(set->dir / "zip_utf8_flagged.zip", work / "utf8", nullptr));
    EXPECT_EQ(ReadFile(work / "utf8/中文/说明.txt"), "utf8");

    ASSERT_TRUE(ExtractWithProgress(set->dir / "zip_duplicate.zip", work / "dup", nullptr));
    // Entries are written in archive order, so the later duplicate wins.
    EXPECT_EQ(ReadFile(work / "dup/dup.txt"), "second");
  }
}

TEST_F(HostileArchives, ZipOfOnlyFoldersReportsZeroTotal) {
  for (const Set* set : sets()) {
    SCOPED_TRACE(set->madeBy);
    TempDir work;
    Reports reports;
    ASSERT_TRUE(ExtractWithProgress(set->dir / "zip_only_folders.zip", work / "dest", reports.callback()));
    EXPECT_TRUE(fs::is_directory(work / "dest/a/b"));
    ASSERT_FALSE(reports.entries.empty());
    for (const auto& e : reports.entries) {
      EXPECT_EQ(e.total, 0);
      // With a total of 0 the percentage stays at 0 even in the last report, so completion shows
      // in the message and not in the percentage.
      EXPECT_EQ(e.percent, 0);
    }
    EXPECT_EQ(reports.entries.back().message, "解压完成");
  }
}

}  // namespace
}  // namespace mv::archives
