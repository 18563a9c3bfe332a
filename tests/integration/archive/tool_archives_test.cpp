// Archives as other tools make them: GNU tar's hard links, zip names in UTF-8 without the
// flag, in Info-ZIP's Unicode Path field and in code page 437, and zips behind a program.
#include <gtest/gtest.h>

#include <zlib.h>

#include <map>

#include "archive_fixtures.h"
#include "core/archive/extract.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;
using mv::testing::ArchiveEntry;
using mv::testing::EntryKind;
using mv::testing::FileEntry;
using mv::testing::FolderEntry;
using mv::testing::LinkEntry;

// Low byte first, as zip headers want it: 0x0314 becomes the bytes 14 03. The braces build the
// string from a list of two chars, so zero bytes stay in it and the length is 2 for every value.
// Bits above the low 16 are dropped.
std::string Le16(unsigned v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8 & 0xff)}; }
// Low half first, so 0x04034b50 comes out as 50 4b 03 04, the bytes "PK\x03\x04".
std::string Le32(uint32_t v) { return Le16(v & 0xffff) + Le16(v >> 16); }

// One entry for RawZip. Nothing is converted or checked on the way: the name goes into both
// headers byte for byte, which is how a test can store a name in any code page.
struct RawZipEntry {
  std::string name;  // stored bytes
  std::string data;
  std::string extra;  // extra fields, in the local and the central header
};

// A zip of stored entries written byte by byte: libzip will not write the Unicode Path field.
std::string RawZip(const std::vector<RawZipEntry>& entries) {
  // The two halves of the zip grow side by side and are joined at the end. Because local starts
  // the file, its size at any moment is the offset at which the next local header will stand.
  std::string local, central;
  for (const auto& e : entries) {
    const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                 static_cast<uInt>(e.data.size())));
    // The run of fields that both headers share, from the version needed to the two lengths. The
    // flags are 0, so no name is marked as UTF-8, and the method is 0 for stored, so both sizes
    // are the data's size. The date 0x21 is 1 January 1980, the earliest a zip can hold: month 1
    // in bits 5 to 8, day 1 in the low five.
    const std::string common = Le16(20) + Le16(0) + Le16(0) + Le16(0) + Le16(0x21) + Le32(crc) +
                               Le32(static_cast<uint32_t>(e.data.size())) + Le32(static_cast<uint32_t>(e.data.size())) +
                               Le16(static_cast<unsigned>(e.name.size())) + Le16(static_cast<unsigned>(e.extra.size()));
    // This must come before local is appended to, since local.size() is recorded as this entry's
    // offset. The 3 in the high byte of 0x0314 says the entry was made on Unix, which makes the
    // upper half of the attributes a Unix mode, here 0100644.
    central += Le32(0x02014b50) + Le16(0x0314) + common + Le16(0) + Le16(0) + Le16(0) + Le32(0100644u << 16) +
               Le32(static_cast<uint32_t>(local.size())) + e.name + e.extra;
    // The local header has no attributes and no offset, so only the signature precedes the common
    // fields; the stored data follows the name and the extra field directly.
    local += Le32(0x04034b50) + common + e.name + e.extra + e.data;
  }
  // The end record holds the count in 16 bits and has it twice, for this disk and for the whole
  // zip.
  const auto n = static_cast<unsigned>(entries.size());
  // The end record gives the central directory's size and its offset, which is local.size()
  // because the directory follows the local part. The last zero is the length of an empty comment.
  return local + central + Le32(0x06054b50) + Le16(0) + Le16(0) + Le16(n) + Le16(n) +
         Le32(static_cast<uint32_t>(central.size())) + Le32(static_cast<uint32_t>(local.size())) + Le16(0);
}

// Info-ZIP's Unicode Path field: version 1, the checksum of the stored name, the UTF-8 name.
std::string UnicodePathField(const std::string& stored, const std::string& utf8, uint32_t crcFlip = 0) {
  // The checksum covers the name's stored bytes, not the UTF-8 ones: it ties the field to the name
  // it was made for, so that a renamed entry does not keep a stale one.
  const auto crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(stored.data()),
                                               static_cast<uInt>(stored.size())));
  // The length counts what follows it: one version byte, four of checksum and the name. "世界.txt"
  // is 10 bytes in UTF-8, which gives 15. A crcFlip of 0 leaves the checksum right; a crcFlip of 1
  // turns its lowest bit and makes the field a mismatch.
  return Le16(0x7075) + Le16(static_cast<unsigned>(5 + utf8.size())) + "\x01" + Le32(crc ^ crcFlip) + utf8;
}

// A self-extracting program's stub: it holds a local header signature of its own.
std::string ProgramStub() {
  // A reader that takes the first local header signature for the start of the zip would stop here,
  // inside the stub.
  std::string stub = "MZ program stub PK\x03\x04 not the zip ";
  // The padding makes the stub exactly 4 KiB. A zip appended to it still records offsets from its
  // own first byte, so each of them is 4096 short of the place in the whole file.
  stub.resize(4096, '\0');
  return stub;
}

// Each call uses the same file name and reads the bytes back at once. The calls in a braced list
// run from left to right, so several cases can share one folder.
std::string ZipBytes(const std::vector<ArchiveEntry>& entries, const TempDir& dir) {
  EXPECT_TRUE(mv::testing::WriteZip(dir / "made.zip", entries));
  return ReadFile(dir / "made.zip");
}

//! Every regular file below root with its content.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> out;
  // A missing folder counts as an empty one, so a case that expects no files passes whether or not
  // the extraction made its destination.
  if (!fs::exists(P(root))) return out;
  // symlink_status looks at the entry itself, so a symbolic link is left out even when it points
  // to a regular file.
  for (const auto& p : Tree(root))
    if (fs::is_regular_file(fs::symlink_status(P(root + "/" + p)))) out[p] = ReadFile(root + "/" + p);
  return out;
}

// Each case is the bytes of one package and the files it must unpack to, or the error it must
// give. The GBK case has a name whose second byte is 0x5c, the ASCII backslash: it has to be read
// as half of a character before anything looks for path separators.
TEST(ToolArchives, ZipNamesComeOutAsTheToolMeant) {
  TempDir dir;
  // An empty error means that the extraction must succeed; the cases that do not set it rely on
  // this default.
  struct {
    const char* name;
    std::string bytes;
    std::map<std::string, std::string> files;
    const char* error = "";
    const char* hint = "";
  } cases[] = {
      {"utf-8 names without the flag", ZipBytes({FileEntry("世界/说明.txt", "utf8")}, dir), {{"世界/说明.txt", "utf8"}}},
      {"gbk names without the flag",
       ZipBytes({FileEntry("\xd6\xd0\xce\xc4/\xcb\xb5\xc3\xf7.txt", "gbk"), FileEntry("\x81\x5c.txt", "5c")}, dir),
       {{"中文/说明.txt", "gbk"}, {"乗.txt", "5c"}}},
      {"code page 437 names", ZipBytes({FileEntry("\x8f/\x86.txt", "437")}, dir), {{"\u00c5/\u00e5.txt", "437"}}},
      {"unicode path field", RawZip({{"\x8f.txt", "field", UnicodePathField("\x8f.txt", "世界.txt")}}),
       {{"世界.txt", "field"}}},
      // A field whose checksum does not match belongs to another name and is passed over.
      {"unicode path field of another name", RawZip({{"\x8f.txt", "stale", UnicodePathField("\x8f.txt", "世界.txt", 1)}}),
       {{"\u00c5.txt", "stale"}}},
      {"4 KiB before the zip", ProgramStub() + ZipBytes({FileEntry("a/one.txt", "1"), FileEntry("two.txt", "2")}, dir),
       {{"a/one.txt", "1"}, {"two.txt", "2"}}},
      {"a program without a zip", ProgramStub() + std::string(512, 'x'), {}, "zip: Not a zip archive",
       "不是普通的 zip 文件"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that Files sees only what this extraction wrote.
    TempDir work;
    WriteFile(work / "pkg.zip", c.bytes);
    auto r = ExtractWithProgress(work / "pkg.zip", work / "dest", nullptr);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      // The message must match in full, while the hint need only contain the given words.
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_NE(r.error().Hint().find(c.hint), std::string::npos) << r.error().Hint();
    }
    // Compared after failures too: the program without a zip must leave no file behind.
    EXPECT_EQ(Files(work / "dest"), c.files);
  }
}

// A hard link is accepted only when its target is a regular file that the same package has already
// unpacked. The refused cases each break this in one way: the target is itself a link, lies
// outside, comes later, is a folder or is the link itself. The error quotes the target, so in the
// link to a link it names "a" and not "b".
TEST(ToolArchives, TarHardLinksAreKeptOrRefused) {
  const ArchiveEntry file = FileEntry("file.txt", "content");
  const ArchiveEntry tool = FileEntry("bin/tool", "#!/bin/sh\n", 0755);
  struct {
    const char* name;
    std::vector<ArchiveEntry> entries;
    std::map<std::string, std::string> files;  // what is there afterwards
    const char* error = "";
  } cases[] = {
      {"links to earlier files",
       {file, LinkEntry("hard.txt", "file.txt", EntryKind::HardLink), FolderEntry("bin/"), tool,
        LinkEntry("bin/alias", "bin/tool", EntryKind::HardLink), LinkEntry("./deep/copy", "./file.txt", EntryKind::HardLink)},
       {{"file.txt", "content"}, {"hard.txt", "content"}, {"bin/tool", "#!/bin/sh\n"}, {"bin/alias", "#!/bin/sh\n"},
        {"deep/copy", "content"}}},
      {"a link to a link",
       {file, LinkEntry("a", "file.txt", EntryKind::HardLink), LinkEntry("b", "a", EntryKind::HardLink)},
       {{"file.txt", "content"}, {"a", "content"}},
       "illegal path in tar: \"a\""},
      {"a link to outside",
       {file, LinkEntry("hard", "../outside/target.txt", EntryKind::HardLink), FileEntry("after.txt", "after")},
       {{"file.txt", "content"}},
       "illegal path in tar: \"../outside/target.txt\""},
      {"a link before its target",
       {LinkEntry("early", "later.txt", EntryKind::HardLink), FileEntry("later.txt", "later")},
       {},
       "illegal path in tar: \"later.txt\""},
      {"a link to a folder",
       {FolderEntry("dir/"), LinkEntry("hard", "dir", EntryKind::HardLink)},
       {},
       "illegal path in tar: \"dir\""},
      {"a link to itself", {LinkEntry("self", "self", EntryKind::HardLink)}, {}, "illegal path in tar: \"self\""},
  };
  // Every case runs twice, as a GNU tar in xz and as a pax tar in zstd, so both tar formats and
  // both compressions have to give the same result.
  for (const auto format : {mv::testing::TarFormat::Gnu, mv::testing::TarFormat::Pax})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (format == mv::testing::TarFormat::Gnu ? ", gnu tar.xz" : ", pax tar.zst"));
    TempDir work;
    // This is where "../outside/target.txt" leads from dest. The target does exist, so the refusal
    // cannot be put down to a missing file.
    WriteFile(work / "outside/target.txt", "untouched");
    const std::string pkg = work / (format == mv::testing::TarFormat::Gnu ? "pkg.tar.xz" : "pkg.tar.zst");
    ASSERT_TRUE(format == mv::testing::TarFormat::Gnu ? mv::testing::WriteTarXz(pkg, c.entries, {}, format)
                                                      : mv::testing::WriteTarZst(pkg, c.entries, format));
    const std::string dest = work / "dest";
    auto r = ExtractWithProgress(pkg, dest, nullptr);
    if (std::string(c.error).empty()) {
      ASSERT_TRUE(r) << r.error().Message();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      // The kind of error is the same for all refused links, also for those whose target lies
      // inside the destination.
      EXPECT_TRUE(r.error().Is(ErrorCode::PathEscape));
      EXPECT_NE(r.error().Hint().find("硬链接"), std::string::npos) << r.error().Hint();
    }
    // A refused link stops the extraction but does not undo it: what came before stays, and
    // "after.txt" behind the outside link is not written.
    EXPECT_EQ(Files(dest), c.files);
    EXPECT_EQ(ReadFile(work / "outside/target.txt"), "untouched");
  }
}

// Linux keeps one file under both names where the file system allows; Windows gets copies.
TEST(ToolArchives, HardLinkSharesTheFileOnLinuxAndIsACopyOnWindows) {
  TempDir work;
  ASSERT_TRUE(mv::testing::WriteTarXz(work / "pkg.tar.xz", {FileEntry("bin/tool", "#!/bin/sh\n", 0755),
                                                             LinkEntry("alias", "bin/tool", EntryKind::HardLink)}));
  auto r = ExtractWithProgress(work / "pkg.tar.xz", work / "dest", nullptr);
  ASSERT_TRUE(r) << r.error().Message();
#ifdef _WIN32
  EXPECT_EQ(fs::hard_link_count(P(work / "dest/alias")), 1u);
#else
  // A count of 2 shows that both names lead to one file; a copy would have a count of 1. The mode
  // belongs to that file, so the alias has the 0755 of bin/tool.
  EXPECT_EQ(fs::hard_link_count(P(work / "dest/alias")), 2u);
  EXPECT_EQ(ModeOf(work / "dest/alias") & 0777, 0755u);
#endif
  EXPECT_EQ(ReadFile(work / "dest/alias"), "#!/bin/sh\n");
}

// A thousand names of one large file would write a thousand times its bytes as copies: each
// link counts against the budget, and the refused package is taken back whole.
TEST(ToolArchives, TheBudgetCountsEachHardLink) {
  TempDir work;
  // One MiB of a single letter packs down to very little, yet with its 1000 links it would come to
  // 1001 MiB as copies.
  std::vector<ArchiveEntry> entries{FileEntry("big.bin", std::string(1 << 20, 'z'))};
  for (int i = 0; i < 1000; ++i) entries.push_back(LinkEntry("name" + std::to_string(i), "big.bin", EntryKind::HardLink));
  ASSERT_TRUE(mv::testing::WriteTarXz(work / "pkg.tar.xz", entries));
  auto r = ExtractWithProgress(work / "pkg.tar.xz", work / "dest", nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().Message().find("疑似压缩炸弹"), std::string::npos) << r.error().Message();
  // Unlike a refused link, which leaves the earlier files in place, running over the budget
  // removes the destination itself.
  EXPECT_FALSE(fs::exists(P(work / "dest")));
}

#ifndef _WIN32
// GNU tar writes every further name of a file as a hard link to its first.
TEST(ToolArchives, GnuTarHardLinksUnpack) {
  TempDir work;
  WriteFile(work / "src/bin/busy", "one binary, many names", 0755);
  // All three names share one file before tar runs, so the package holds the content once and two
  // hard links. Which name inside bin comes first depends on the order tar reads the folder in,
  // and the checks below do not rely on it.
  fs::create_hard_link(P(work / "src/bin/busy"), P(work / "src/bin/ls"));
  fs::create_hard_link(P(work / "src/bin/busy"), P(work / "src/cat"));
  // The / operator binds tighter than +, so each path is joined before the quotes are put round
  // it.
  Sh("tar --format=gnu -C '" + work / "src" + "' -cJf '" + work / "pkg.tar.xz" + "' bin cat");
  auto r = ExtractWithProgress(work / "pkg.tar.xz", work / "dest", nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Files(work / "dest"), (std::map<std::string, std::string>{{"bin/busy", "one binary, many names"},
                                                                      {"bin/ls", "one binary, many names"},
                                                                      {"cat", "one binary, many names"}}));
}
#endif

}  // namespace
}  // namespace mv::archives
