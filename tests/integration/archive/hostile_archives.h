/*
 * Writes small zip and tar.xz files into one folder, most built around a single oddity: a path
 * that climbs out, a link, a device, a strange mode or an old name encoding. Two helpers differ
 * only in the writer they call. The file names are a contract with the tests, which open the
 * archives by name.
 */
#pragma once
// The hostile and odd archives of the extraction tests, made in-process (the same set as
// tests/data/archive/make_hostile.py writes for the fuzzing seeds).
#include <gtest/gtest.h>

#include <string>

#include "support/archive_maker.h"

namespace mv::archives::testing {

inline void MakeHostileArchives(const std::string& out) {
  using namespace mv::testing;
  // An ASSERT inside a lambda returns from the lambda only, so after a failed write the remaining
  // archives are still made.
  auto zip = [&](const char* name, std::vector<ArchiveEntry> entries) {
    ASSERT_TRUE(WriteZip(out + "/" + name, entries)) << name;
  };
  auto tarXz = [&](const char* name, std::vector<ArchiveEntry> entries) {
    ASSERT_TRUE(WriteTarXz(out + "/" + name, entries)) << name;
  };
  // Placed ahead of a bad entry, it shows that unpacking began and what stays after the refusal.
  const ArchiveEntry ok = FileEntry("ok.txt", "fine");
  zip("zip_dotdot.zip", {ok, FileEntry("../evil.txt", "x")});
  // Here "a/.." cancels out and leaves "../evil.txt", so a check of the first component alone
  // would miss it.
  zip("zip_inner_dotdot.zip", {ok, FileEntry("a/../../evil.txt", "x")});
  zip("zip_parent_only.zip", {FileEntry("..", "x")});
  zip("zip_a_parent.zip", {FileEntry("a/..", "x")});
  zip("zip_backslash.zip", {FileEntry("..\\evil.txt", "x")});
  zip("zip_unc.zip", {FileEntry("\\\\server\\share\\unc.txt", "unc")});
  zip("zip_root_only.zip", {FileEntry("/", "x")});
  zip("zip_dot_slash.zip", {FileEntry("./", ""), ok});
  zip("zip_absolute.zip", {FileEntry("/abs/file.txt", "abs")});
  zip("zip_drive.zip", {FileEntry("C:\\evil.txt", "drive")});
  zip("zip_duplicate.zip", {FileEntry("dup.txt", "first"), FileEntry("dup.txt", "second")});
  // Order matters: the link comes first, so the second entry tries to write through it.
  zip("zip_symlink.zip", {LinkEntry("link", "../outside"), FileEntry("link/evil.txt", "x")});
  // 06755 is setuid (04000) plus setgid (02000) plus 0755.
  zip("zip_setuid.zip", {FileEntry("tool", "#!/bin/sh\n", 06755)});
  zip("zip_bad_utf8.zip", {FileEntry("\xff\xfe.txt", "raw")});
  // GBK names without the UTF-8 flag: "中文/说明.txt" and "乗.txt", whose second byte is 0x5C.
  zip("zip_gbk.zip", {FileEntry("\xd6\xd0\xce\xc4/\xcb\xb5\xc3\xf7.txt", "gbk"), FileEntry("\x81\x5c.txt", "backslash byte")});
  ArchiveEntry flagged = FileEntry("中文/说明.txt", "utf8");
  flagged.utf8Flag = true;
  zip("zip_utf8_flagged.zip", {flagged});
  // No entry holds bytes, which makes the progress total zero.
  zip("zip_only_folders.zip", {FileEntry("a/", ""), FileEntry("a/b/", "")});

  tarXz("tar_dotdot.tar.xz", {ok, FileEntry("../evil.txt", "x")});
  tarXz("tar_inner_dotdot.tar.xz", {FileEntry("a/../../evil.txt", "x")});
  tarXz("tar_root_only.tar.xz", {FolderEntry("/")});
  tarXz("tar_dot_slash.tar.xz", {FolderEntry("./")});
  tarXz("tar_parent_only.tar.xz", {FolderEntry("..")});
  tarXz("tar_backslash.tar.xz", {FileEntry("..\\evil.txt", "x")});
  tarXz("tar_absolute.tar.xz", {FileEntry("/abs/file.txt", "abs")});
  tarXz("tar_symlink.tar.xz",
        {LinkEntry("link", "../outside"), FileEntry("link/evil.txt", "through"), FileEntry("after.txt", "after")});
  tarXz("tar_hardlink.tar.xz",
        {LinkEntry("hard", "../outside/target.txt", EntryKind::HardLink), FileEntry("after.txt", "after")});
  tarXz("tar_devices.tar.xz", {LinkEntry("fifo", "", EntryKind::Fifo), LinkEntry("chr", "", EntryKind::CharDevice),
                               FileEntry("after.txt", "after")});
  // The second file has mode 0, no permission at all.
  tarXz("tar_setuid.tar.xz", {FileEntry("tool", "#!/bin/sh\n", 06755), FileEntry("zero", "z", 0)});
}

}  // namespace mv::archives::testing
