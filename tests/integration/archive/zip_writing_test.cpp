/*
 * Checks how folders are packed into zips and how other archives are converted to zip. The packing
 * tests make a small tree, zip it and read the result back through libzip, the extractor and,
 * outside Windows, Python and unzip. The conversion tests share a fixture that packs such a tree
 * as tar.zst and moves the temporary folder to a private place, where leftover scratch can be
 * seen. Failures are brought about with a file-size limit or a kill in a forked child, so that the
 * test process itself is not touched.
 */
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "archive_fixtures.h"
#include "core/archive/convert_to_zip.h"
#include "core/archive/create_zip.h"
#include "core/archive/extract.h"
#include "core/archive/package_kind.h"
#include "support/scoped_env.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;
using mv::testing::ReadFile;
using mv::testing::ScopedEnv;
using mv::testing::TempDir;
using mv::testing::WriteFile;

// name|method|unix mode of each entry as libzip reads them, names as UTF-8: an unflagged
// name beyond ASCII would come back as its CP437 reading.
std::vector<std::string> ZipListing(const std::string& zip) {
  std::vector<std::string> lines;
  int code = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  EXPECT_NE(za, nullptr) << "libzip error " << code << " on " << zip;
  // EXPECT_NE lets the function go on, so the null handle has to be turned away here.
  if (!za) return lines;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
    zip_stat_t st;
    zip_uint8_t opsys = 0;
    zip_uint32_t attr = 0;
    // The strict flag keeps libzip from guessing the encoding: a name without the UTF-8 flag is
    // read as CP437.
    EXPECT_EQ(zip_stat_index(za, i, ZIP_FL_ENC_STRICT, &st), 0);
    EXPECT_EQ(zip_file_get_external_attributes(za, i, 0, &opsys, &attr), 0);
    char mode[16];
    // The upper 16 bits hold the Unix mode. The "0o" prefix matches what Python's oct() prints, so
    // both listings write modes alike.
    std::snprintf(mode, sizeof mode, "0o%o", attr >> 16);
    lines.push_back(std::string(st.name) + "|" + std::to_string(st.comp_method) + "|" + mode);
  }
  // Closes the archive without writing anything back.
  zip_discard(za);
  return lines;
}

#ifndef _WIN32
// name|method|utf8 flag|unix mode of each entry, as Python's zip reader sees them.
std::vector<std::string> PythonZipListing(const std::string& zip) {
  // The newline after the import is needed, since Python does not allow a for statement after a
  // semicolon. Bit 11 of the flags marks a name as UTF-8.
  std::string cmd = "python3 -c \"import sys, zipfile\nfor i in zipfile.ZipFile(sys.argv[1]).infolist(): "
                    "print(f'{i.filename}|{i.compress_type}|{(i.flag_bits >> 11) & 1}|{oct(i.external_attr >> 16)}')\" '" +
                    zip + "'";
  std::vector<std::string> lines;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return lines;
  char buf[4096];
  // The buffer sets the longest line that stays whole: one of more than 4095 bytes would be split
  // into two entries.
  while (fgets(buf, sizeof buf, p)) {
    std::string line = buf;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    lines.push_back(line);
  }
  // A Python that fails part-way would otherwise pass for a short listing.
  EXPECT_EQ(pclose(p), 0);
  return lines;
}
#endif

// Points the system's temporary folder (TMPDIR; TMP on Windows) at a folder of one test so
// that leftover scratch folders can be seen. Its name is not ASCII, as under a user folder
// such as "C:\\Users\\张伟".
class ScratchTmp {
 public:
  // Setting the variable does not make the folder, so it is made here, before a test starts its
  // first conversion.
  ScratchTmp() { fs::create_directories(P(folder_)); }
  std::set<std::string> Left() const { return Tree(folder_); }

 private:
#ifdef _WIN32
  static constexpr const char* kVariable = "TMP";
#else
  static constexpr const char* kVariable = "TMPDIR";
#endif
  // The order of these members matters: folder_ is built from dir_, and tmp_ from folder_. They
  // are destroyed in reverse, so tmp_ goes before the folder that it points to.
  TempDir dir_;
  std::string folder_ = dir_ / "临时 ü";
  ScopedEnv tmp_{kVariable, folder_};
};

TEST(CreateZip, PacksTheTreeInWalkOrderWithoutLinks) {
  TempDir dir;
  MakeSourceTree(dir / "src");
  Reports reports;
  // The folder "out" does not exist yet, so CreateZip has to make it.
  ASSERT_TRUE(CreateZip(dir / "src", dir / "out/pkg.zip", reports.callback()));
#ifdef _WIN32
  // Windows has no execute bit and gives every folder and file its write bits.
  EXPECT_EQ(ZipListing(dir / "out/pkg.zip"), (std::vector<std::string>{
                                                 "big.bin|8|0o100644",
                                                 "bin/|0|0o40755",
                                                 "bin/tool|8|0o100644",
                                                 "docs/|0|0o40755",
                                                 "docs/中文 说明.txt|8|0o100644",
                                                 "empty/|0|0o40755",
                                             }));
#else
  // The listing is compared as a list, so the order counts too. Folders end in a slash and are
  // stored (0), files are deflated (8), and the link of the source tree does not appear.
  EXPECT_EQ(ZipListing(dir / "out/pkg.zip"), (std::vector<std::string>{
                                                 "big.bin|8|0o100644",
                                                 "bin/|0|0o40755",
                                                 "bin/tool|8|0o100755",
                                                 "docs/|0|0o40755",
                                                 "docs/中文 说明.txt|8|0o100644",
                                                 "empty/|0|0o40755",
                                             }));
  // The third column is the UTF-8 flag: it is set only on the one name that is not plain ASCII.
  EXPECT_EQ(PythonZipListing(dir / "out/pkg.zip"), (std::vector<std::string>{
                                                       "big.bin|8|0|0o100644",
                                                       "bin/|0|0|0o40755",
                                                       "bin/tool|8|0|0o100755",
                                                       "docs/|0|0|0o40755",
                                                       "docs/中文 说明.txt|8|1|0o100644",
                                                       "empty/|0|0|0o40755",
                                                   }));
  Sh("unzip -tq '" + (dir / "out/pkg.zip") + "' >/dev/null");
#endif
  ASSERT_TRUE(ExtractWithProgress(dir / "out/pkg.zip", dir / "back", nullptr));
  ExpectSourceTreeContent(dir / "back", dir / "src");
  // The zip is written under this name first, so after success it must be gone.
  EXPECT_FALSE(fs::exists(dir / "out/pkg.zip.partial"));

  // The expected total is the size of the files before compression; folders add nothing to it.
  int64_t total = 0;
  for (const char* f : {"big.bin", "bin/tool", "docs/中文 说明.txt"}) total += fs::file_size(P(dir / (std::string("src/") + f)));
  ASSERT_GE(reports.entries.size(), 2u);
  EXPECT_EQ(reports.entries.front().done, 0);
  EXPECT_EQ(reports.entries.front().total, total);
  EXPECT_EQ(reports.entries.front().message, "压缩 zip");
  EXPECT_EQ(reports.entries.back().done, total);
  EXPECT_EQ(reports.entries.back().message, "压缩完成");
}

TEST(CreateZip, EmptyFolderAndNonFolder) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  Reports reports;
  ASSERT_TRUE(CreateZip(dir / "empty", dir / "empty.zip", reports.callback()));
  EXPECT_TRUE(ZipListing(dir / "empty.zip").empty());
  ASSERT_FALSE(reports.entries.empty());
  const auto& last = reports.entries.back();
  // With nothing to pack, the total is 0 and the percentage must be a plain 0, not the result of a
  // division by zero. The final report is still sent.
  EXPECT_EQ(last.done, 0);
  EXPECT_EQ(last.total, 0);
  EXPECT_EQ(last.message, "压缩完成");
  EXPECT_EQ(last.percent, 0);

  WriteFile(dir / "file.txt", "x");
  auto r = CreateZip(dir / "file.txt", dir / "file.zip", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "需要目录: " + (dir / "file.txt"));
  // A source that is not a folder is refused without leaving a target or a partial file.
  EXPECT_FALSE(fs::exists(dir / "file.zip"));
  EXPECT_FALSE(fs::exists(dir / "file.zip.partial"));
}

// A special file in the folder is left out rather than blocking on its open.
TEST(CreateZip, SkipsFifos) {
#ifdef _WIN32
  GTEST_SKIP() << "no FIFOs on Windows";
#else
  TempDir dir;
  WriteFile(dir / "src/a.txt", "a");
  // Opening a FIFO for reading waits until someone opens it for writing, and no one does here: a
  // packer that tried would hang the test.
  ASSERT_EQ(mkfifo((dir / "src/pipe").c_str(), 0644), 0);
  ASSERT_TRUE(CreateZip(dir / "src", dir / "p.zip", nullptr));
  EXPECT_EQ(ZipListing(dir / "p.zip"), (std::vector<std::string>{"a.txt|8|0o100644"}));
#endif
}

// A write failure (the file-size limit standing in for a full disk) keeps the old zip and
// leaves no partial file.
TEST(CreateZip, FailureNeverReplacesTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "the full disk is stood in for by RLIMIT_FSIZE in a forked child, both POSIX only";
#else
  TempDir dir;
  std::string big;
  // The product wraps at 32 bits, so the numbers look random and compress poorly. The zip must
  // outgrow the 64 KiB limit set below, or the write would not fail.
  for (int i = 0; big.size() < 600 * 1024; ++i) big += std::to_string(i * 2654435761u) + "\n";
  WriteFile(dir / "src/big.txt", big);
  WriteFile(dir / "pkg.zip", "previous zip");
  // The limit holds for a whole process and cannot be raised again without privileges, so it is
  // set in a child.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // By default, this signal ends a process that writes past the limit. Once it is ignored, the
    // write fails with an error that CreateZip can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim{64 * 1024, 64 * 1024};
    setrlimit(RLIMIT_FSIZE, &lim);
    auto r = CreateZip(dir / "src", dir / "pkg.zip", nullptr);
    // The codes are turned round: 0 means that CreateZip failed, as it should. _exit skips the
    // destructors, so the child does not delete the folder that the parent still needs.
    _exit(r ? 1 : 0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadFile(dir / "pkg.zip"), "previous zip");
  // The exact list of names also rules out a partial file under any other name.
  EXPECT_EQ(Tree(dir.path()), (std::set<std::string>{"pkg.zip", "src", "src/big.txt"}));
#endif
}

// The packages lie in dir_, while scratch folders go to the separate folder of tmp_. A test can
// therefore take any entry in tmp_ as a leftover.
class Conversion : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeSourceTree(dir_ / "src");
#ifdef _WIN32
    ASSERT_TRUE(mv::testing::WriteTarZst(dir_ / "pkg.tar.zst", SourceTreeEntries(dir_ / "src")));
#else
    // The order given to tar differs from the walk order on purpose of the checks: a zip that
    // begins with big.bin was listed from the unpacked folder, not copied in tar's order.
    Sh("tar -C '" + (dir_ / "src") + "' -cf - bin docs empty big.bin link | zstd -q -o '" + (dir_ / "pkg.tar.zst") + "'");
#endif
  }
  TempDir dir_;
  ScratchTmp tmp_;
};

TEST_F(Conversion, TarZstBecomesZipWithHalvedProgress) {
  Reports reports;
  ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip", reports.callback()));
  std::vector<std::string> names;
  // Only the name is kept, so one list serves Windows and Linux although their modes differ.
  for (const auto& line : ZipListing(dir_ / "pkg.zip")) names.push_back(line.substr(0, line.find('|')));
  EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "bin/", "bin/tool", "docs/", "docs/中文 说明.txt", "empty/"}));
  EXPECT_TRUE(tmp_.Left().empty());

  const auto& e = reports.entries;
  ASSERT_GE(e.size(), 6u);
  EXPECT_EQ(e.front().message, "解压安装包");
  // The two steps are unpacking and packing. Unpacking fills the percentages up to 50 and packing
  // those from 50 to 100.
  EXPECT_EQ(e.front().total, 2);
  EXPECT_EQ(e.back().message, "转换完成");
  EXPECT_EQ(e.back().percent, 100);
  bool sawUnpack = false, sawPackStart = false, sawPack = false;
  for (size_t i = 0; i < e.size(); ++i) {
    // The percentage must not fall back where one step hands over to the next.
    if (i) EXPECT_GE(e[i].percent, e[i - 1].percent) << e[i].message;
    if (e[i].message.starts_with("解压：")) {
      sawUnpack = true;
      EXPECT_LE(e[i].percent, 50);
    }
    // The bare message marks the start of packing, exactly halfway. Later packing reports have a
    // colon and details after it, so the two tests do not match the same report.
    if (e[i].message == "压缩 zip") {
      sawPackStart = true;
      EXPECT_EQ(e[i].percent, 50);
    }
    if (e[i].message.starts_with("压缩 zip：")) {
      sawPack = true;
      EXPECT_GE(e[i].percent, 50);
    }
  }
  // Without these flags, the checks in the loop would pass if such reports were not sent at all.
  EXPECT_TRUE(sawUnpack && sawPackStart && sawPack);
  // The packer's own final report is passed on as a detail, and the conversion's final report
  // follows it.
  EXPECT_EQ(e[e.size() - 2].message, "压缩 zip：压缩完成");
}

TEST_F(Conversion, SkipsWhenTheZipIsCurrentOrTheSourceIsAZip) {
  ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip", nullptr));
  Reports again;
  ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip", again.callback()));
  // A skipped conversion sends a single report, already at 100 percent, so a progress display
  // still ends as complete.
  ASSERT_EQ(again.entries.size(), 1u);
  EXPECT_EQ(again.entries[0].message, "已有 zip，跳过转换");
  EXPECT_EQ(again.entries[0].percent, 100);

  Reports zip;
  ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.zip", dir_ / "other.zip", zip.callback()));
  ASSERT_EQ(zip.entries.size(), 1u);
  EXPECT_EQ(zip.entries[0].message, "已是 zip，跳过转换");
  // A source that is already a zip is not copied to the requested name.
  EXPECT_FALSE(fs::exists(dir_ / "other.zip"));

  // An empty zip left by someone else does not count as converted.
  WriteFile(dir_ / "pkg.zip", "");
  Reports redo;
  ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip", redo.callback()));
  EXPECT_EQ(redo.entries.back().message, "转换完成");
}

TEST_F(Conversion, FailuresLeaveNoZipAndNoScratch) {
  WriteFile(dir_ / "broken.tar.xz", "not an archive");
  auto r = ConvertArchiveToZip(dir_ / "broken.tar.xz", dir_ / "broken.zip", nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("解压失败: xz: ")) << r.error().Message();
  // The underlying error is kept as the cause, although its text is already part of the message.
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_FALSE(fs::exists(dir_ / "broken.zip"));
  EXPECT_FALSE(fs::exists(dir_ / "broken.zip.partial"));
  // The scratch folder has to go on the failure path as well.
  EXPECT_TRUE(tmp_.Left().empty());

  WriteFile(dir_ / "p.tar.gz", "x");
  r = ConvertArchiveToZip(dir_ / "p.tar.gz", dir_ / "p.zip", nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Message(), "不支持转换为 zip: " + (dir_ / "p.tar.gz"));

  r = ConvertArchiveToZip(dir_ / "missing.tar.zst", dir_ / "missing.zip", nullptr);
  ASSERT_FALSE(r);
}

// A killed process cannot clean up after itself, so the next conversion must. Each case kills a
// child at one report and then converts the same package again in this process.
TEST_F(Conversion, TheNextConversionSweepsTheScratchOfOneKilledPartWay) {
#ifdef _WIN32
  GTEST_SKIP() << "the conversion is killed part-way in a forked child; fork() is POSIX only";
#else
  struct Case {
    const char* killedAt;
    const char* nextSays;  // the next conversion's last report
  };
  // While packing, the unpacked copy is in the scratch folder and the zip is not in place: the
  // next conversion makes a new scratch folder. Once the zip is in place the next one skips.
  const Case cases[] = {{"压缩 zip", "转换完成"}, {"转换完成", "已有 zip，跳过转换"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.killedAt);
    // Each round must start without a zip, or the child would skip the conversion and not reach
    // the report at which it is killed.
    fs::remove(P(dir_ / "pkg.zip"));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      (void)ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip",
                                [&c](int64_t, int64_t, std::string_view message, double) {
                                  // SIGKILL cannot be caught, so no destructor runs and the
                                  // scratch folder stays as it was at this report.
                                  if (message == c.killedAt) kill(getpid(), SIGKILL);
                                });
      // Reached only if the awaited report did not come; the check for the signal then fails the
      // test.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // Makes sure that there is something to sweep. It holds for both cases, so the scratch folder
    // still exists when the final report is sent.
    ASSERT_FALSE(tmp_.Left().empty());

    Reports next;
    ASSERT_TRUE(ConvertArchiveToZip(dir_ / "pkg.tar.zst", dir_ / "pkg.zip", next.callback()));
    EXPECT_EQ(next.entries.back().message, c.nextSays);
    // The sweep is due even when the conversion itself is skipped, as in the second case.
    EXPECT_TRUE(tmp_.Left().empty());
    Sh("unzip -tq '" + (dir_ / "pkg.zip") + "' >/dev/null");
  }
#endif
}

TEST_F(Conversion, EnsureZipPackageGivesTheSiblingZip) {
  auto r = EnsureZipPackage(dir_ / "pkg.tar.zst", nullptr);
  ASSERT_TRUE(r) << r.error().Message();
  // Both parts of the ending are replaced: pkg.tar.zst gives pkg.zip, not pkg.tar.zip. The source
  // package stays in place.
  EXPECT_EQ(*r, dir_ / "pkg.zip");
  EXPECT_TRUE(fs::exists(dir_ / "pkg.tar.zst"));
  ASSERT_TRUE(ExtractWithProgress(*r, dir_ / "back", nullptr));
  ExpectSourceTreeContent(dir_ / "back", dir_ / "src");
}

}  // namespace
}  // namespace mv::archives
