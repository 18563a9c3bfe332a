#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <csignal>
#include <unistd.h>
#endif

#include "archive_fixtures.h"
#include "core/archive/extract.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;

// Packages made from one source tree: pkg.* by the real tools on Linux (in-process on
// Windows, which has none), own.* in-process everywhere.
class RealArchives : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    MakeSourceTree(src());
    const auto entries = SourceTreeEntries(src());
    ASSERT_TRUE(mv::testing::WriteTarZst(pkg("own.tar.zst"), entries));
    ASSERT_TRUE(mv::testing::WriteTarXz(pkg("own.tar.xz"), entries));
    // Names beyond ASCII in pax records (UTF-8) rather than in the old header's bytes.
    ASSERT_TRUE(mv::testing::WriteTarXz(pkg("own-pax.tar.xz"), entries, {}, mv::testing::TarFormat::Pax));
    ASSERT_TRUE(mv::testing::WriteZip(pkg("own.zip"), entries));
#ifdef _WIN32
    for (const char* kind : {".tar.zst", ".tar.xz", ".zip"}) fs::copy_file(pkg(std::string("own") + kind), pkg(std::string("pkg") + kind));
#else
    const std::string members = "bin docs empty big.bin link";
    Sh("tar -C '" + src() + "' -cf - " + members + " | zstd -q -o '" + pkg("pkg.tar.zst") + "'");
    Sh("tar -C '" + src() + "' -cJf '" + pkg("pkg.tar.xz") + "' " + members);
    Sh("cd '" + src() + "' && zip -q -r -y '" + pkg("pkg.zip") + "' " + members);
#endif
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string src() { return *dir_ / "src"; }
  static std::string pkg(const std::string& name) { return *dir_ / name; }

  TempDir work_;
  static TempDir* dir_;
};
TempDir* RealArchives::dir_ = nullptr;

TEST_F(RealArchives, EachKindUnpacksTheTreeWithProgress) {
  for (const char* name : {"pkg.tar.zst", "pkg.tar.xz", "pkg.zip", "own.tar.zst", "own.tar.xz", "own-pax.tar.xz", "own.zip"}) {
    SCOPED_TRACE(name);
    std::string dest = work_ / name;
    Reports reports;
    auto r = ExtractWithProgress(pkg(name), dest, reports.callback());
    ASSERT_TRUE(r) << r.error().Message();
    const bool isZip = std::string(name).ends_with(".zip");
    // Info-ZIP's zip stores the Chinese name as UTF-8 without the UTF-8 flag.
    ExpectSourceTreeContent(dest, src());

    // Tar links are left out; a zip's link entry becomes a plain file holding the target.
    if (isZip) EXPECT_EQ(ReadFile(dest + "/link"), "bin/tool");
    else EXPECT_FALSE(fs::exists(fs::symlink_status(dest + "/link")));
    EXPECT_FALSE(fs::is_symlink(dest + "/link"));

    ASSERT_GE(reports.entries.size(), 2u);
    const auto& first = reports.entries.front();
    const auto& last = reports.entries.back();
    const int64_t total = isZip ? static_cast<int64_t>(fs::file_size(src() + "/big.bin") + 18 + 6 + 8)
                                : static_cast<int64_t>(fs::file_size(pkg(name)));
    EXPECT_EQ(first.done, 0);
    EXPECT_EQ(first.total, total);
    EXPECT_EQ(first.message, "解压中");
    EXPECT_EQ(last.done, total);
    EXPECT_EQ(last.message, "解压完成");
    EXPECT_EQ(last.percent, 100);
    for (size_t i = 1; i < reports.entries.size(); ++i) {
      EXPECT_GE(reports.entries[i].done, reports.entries[i - 1].done);
      EXPECT_EQ(reports.entries[i].total, total);
    }
  }
}

// Progress is paced by time, not by entries: once the compressed input is all read (tar) or
// the entries hold no bytes (zip), every entry used to report, and each report becomes an
// event for the page.
TEST(ExtractProgress, ManySmallEntriesReportAFewTimes) {
  TempDir dir;
  std::vector<mv::testing::ArchiveEntry> entries;
  for (int i = 0; i < 1500; ++i) {
    entries.push_back(mv::testing::FileEntry("e/" + std::to_string(i), ""));
    entries.back().zipLevel = 0;
  }
  ASSERT_TRUE(mv::testing::WriteTarXz(dir / "many.tar.xz", entries));
  ASSERT_TRUE(mv::testing::WriteZip(dir / "many.zip", entries));
  for (const char* name : {"many.tar.xz", "many.zip"}) {
    SCOPED_TRACE(name);
    Reports reports;
    const auto start = std::chrono::steady_clock::now();
    auto r = ExtractWithProgress(dir / name, dir / (std::string(name) + ".out"), reports.callback());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    ASSERT_TRUE(r) << r.error().Message();
    ASSERT_GE(reports.entries.size(), 2u);
    EXPECT_EQ(reports.entries.back().message, "解压完成");
    // The first and last reports, and at most one per 200 ms in between.
    EXPECT_LE(reports.entries.size(), static_cast<size_t>(took.count() / 200 + 3)) << took.count() << " ms";
  }
}

TEST_F(RealArchives, ExistingFilesAreOverwrittenAndOthersKept) {
  std::string dest = work_ / "out";
  WriteFile(dest + "/bin/tool", "old content that is longer than the new one");
  WriteFile(dest + "/mine.txt", "kept");
  ASSERT_TRUE(ExtractWithProgress(pkg("pkg.tar.zst"), dest, nullptr));
  EXPECT_EQ(ReadFile(dest + "/bin/tool"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(ReadFile(dest + "/mine.txt"), "kept");
}

TEST_F(RealArchives, DamagedPackagesFailWithoutReportingAfterTheError) {
  struct {
    const char* name;
    const char* from;
    size_t keepBytes;  // truncate to this many bytes; 0 keeps the size and flips bytes instead
    const char* errorStart;
  } cases[] = {
      {"cut.tar.zst", "pkg.tar.zst", 300, ""},
      {"cut.tar.xz", "pkg.tar.xz", 300, ""},
      {"cut.zip", "pkg.zip", 300, "zip: "},
      {"flipped.zip", "pkg.zip", 0, "zip: "},
      {"xz-named.tar.zst", "pkg.tar.xz", SIZE_MAX, "zstd: "},
      {"zstd-named.tar.xz", "pkg.tar.zst", SIZE_MAX, "xz: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = ReadFile(pkg(c.from));
    if (c.keepBytes == 0) {
      // Inside the compressed data of big.bin, which follows the two small entries.
      for (size_t i = 2000; i < 2100; ++i) data[i] = static_cast<char>(data[i] ^ 0x5a);
    } else if (c.keepBytes != SIZE_MAX) {
      data.resize(c.keepBytes);
    }
    std::string bad = work_ / c.name;
    WriteFile(bad, data);
    Reports reports;
    auto r = ExtractWithProgress(bad, work_ / (std::string(c.name) + ".out"), reports.callback());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with(c.errorStart)) << r.error().Message();
    for (const auto& e : reports.entries) EXPECT_NE(e.message, "解压完成");
  }
}

TEST(ExtractDispatch, UnsupportedKindsAndSingleSuffixHints) {
  TempDir dir;
  struct {
    const char* file;
    const char* message;
  } unsupported[] = {
      {"p.tar.gz", "不支持的安装包格式: .tar.gz（支持 .zip / .tar.zst / .tar.xz）"},
      {"p.tgz", "不支持的安装包格式: .tgz（支持 .zip / .tar.zst / .tar.xz）"},
      {"p.tar.bz2", "不支持的安装包格式: .tar.bz2（支持 .zip / .tar.zst / .tar.xz）"},
      {"README", "不支持的安装包格式: （支持 .zip / .tar.zst / .tar.xz）"},
  };
  for (const auto& c : unsupported) {
    SCOPED_TRACE(c.file);
    WriteFile(dir / c.file, "whatever");
    auto r = ExtractWithProgress(dir / c.file, dir / "out", nullptr);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));

  WriteFile(dir / "p.zst", "not zstd at all");
  auto r = ExtractWithProgress(dir / "p.zst", dir / "out", nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("无法解压 " + (dir / "p.zst") + "（需要 .zip 或 .tar.zst）: zstd: "))
      << r.error().Message();
  ASSERT_NE(r.error().Cause(), nullptr);
  EXPECT_TRUE(r.error().Cause()->Message().starts_with("zstd: "));

  WriteFile(dir / "p.xz", "not xz either");
  r = ExtractWithProgress(dir / "p.xz", dir / "out", nullptr);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Message().starts_with("无法解压 " + (dir / "p.xz") + "（需要 .zip 或 .tar.xz）: xz: "))
      << r.error().Message();
}

TEST(ExtractDispatch, MissingArchiveFails) {
  TempDir dir;
  for (const char* name : {"gone.zip", "gone.tar.zst", "gone.tar.xz"}) {
    SCOPED_TRACE(name);
    auto r = ExtractWithProgress(dir / name, dir / "out", nullptr);
    ASSERT_FALSE(r);
  }
}

// Links planted in the destination before the extraction are replaced as links; their targets
// (here files outside the destination) are never written.
TEST_F(RealArchives, LinksInTheDestinationAreNeverFollowed) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#else
  for (const char* name : {"pkg.tar.zst", "pkg.zip"}) {
    SCOPED_TRACE(name);
    std::string dest = work_ / (std::string("linked-") + name);
    std::string outside = work_ / (std::string("outside-") + name);
    WriteFile(outside + "/victim", "victim");
    fs::create_directories(outside + "/victim-folder");
    fs::create_directories(dest);
    fs::create_symlink(outside + "/victim", dest + "/big.bin");         // a file entry
    fs::create_symlink(outside + "/victim-folder", dest + "/bin");      // a folder on the way
    auto r = ExtractWithProgress(pkg(name), dest, nullptr);
    ASSERT_TRUE(r) << r.error().Message();
    ExpectSourceTreeContent(dest, src());
    EXPECT_FALSE(fs::is_symlink(dest + "/big.bin"));
    EXPECT_FALSE(fs::is_symlink(dest + "/bin"));
    EXPECT_EQ(ReadFile(outside + "/victim"), "victim");
    EXPECT_TRUE(fs::is_empty(outside + "/victim-folder"));
  }
#endif
}

// The destination folder itself being a link is replaced the same way.
TEST_F(RealArchives, ADestinationThatIsALinkIsReplaced) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#else
  std::string outside = work_ / "elsewhere";
  fs::create_directories(outside);
  std::string dest = work_ / "dest-link";
  fs::create_symlink(outside, dest);
  ASSERT_TRUE(ExtractWithProgress(pkg("pkg.tar.xz"), dest, nullptr));
  EXPECT_FALSE(fs::is_symlink(dest));
  EXPECT_TRUE(fs::is_empty(outside));
#endif
}

#ifdef _WIN32
// Files left read-only (the attribute Windows gives a 0444 entry) are replaced by unpacking
// the same package again.
TEST_F(RealArchives, UnpackingAgainOverReadOnlyFilesWorks) {
  for (const char* name : {"pkg.tar.xz", "pkg.zip"}) {
    SCOPED_TRACE(name);
    std::string root = work_ / (std::string("readonly-") + name);
    for (int round = 0; round < 2; ++round) {
      auto r = ExtractWithProgress(pkg(name), root, nullptr);
      ASSERT_TRUE(r) << "round " << round << ": " << r.error().Message();
      for (auto& e : fs::recursive_directory_iterator(P(root)))
        if (e.is_regular_file()) fs::permissions(e.path(), fs::perms(0444));
    }
    EXPECT_EQ(ReadFile(root + "/bin/tool"), "#!/bin/sh\necho hi\n");
  }
}

TEST_F(RealArchives, WriteFailureIsReturned) {
  GTEST_SKIP() << "the full disk is stood in for by RLIMIT_FSIZE in a forked child, both POSIX only";
}
#else
// Archives keep read-only modes (0444); unpacking the same package again must still work.
// Run as an unprivileged user: root would write through the missing permission.
TEST_F(RealArchives, UnpackingAgainOverReadOnlyFilesWorksForAnOrdinaryUser) {
  constexpr uid_t kNobody = 65534;
  std::string dest = work_ / "readonly";
  ::chmod(work_.path().c_str(), 0755);
  ::chmod(dir_->path().c_str(), 0755);
  fs::create_directories(dest);
  ASSERT_EQ(::chown(dest.c_str(), kNobody, kNobody), 0);
  for (const char* name : {"pkg.tar.xz", "pkg.zip"}) {
    SCOPED_TRACE(name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(3);
      std::string root = dest + "/" + name;
      for (int round = 0; round < 2; ++round) {
        if (!ExtractWithProgress(pkg(name), root, nullptr)) _exit(1);
        // Every file read-only, as archives with read-only entries leave them.
        for (auto& e : fs::recursive_directory_iterator(root))
          if (e.is_regular_file()) ::chmod(e.path().c_str(), 0444);
      }
      if (ReadFile(root + "/bin/tool") != "#!/bin/sh\necho hi\n") _exit(2);
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the second extraction failed, 2: wrong content, 3: no unprivileged user";
  }
}

// A write error in the middle of an entry (here the file-size limit standing in for a full
// disk) ends the extraction with the system's error, reported, not swallowed.
TEST_F(RealArchives, WriteFailureIsReturned) {
  for (const char* name : {"pkg.tar.xz", "pkg.zip"}) {
    SCOPED_TRACE(name);
    std::string dest = work_ / (std::string("limited-") + name);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim{100 * 1024, 100 * 1024};
      setrlimit(RLIMIT_FSIZE, &lim);
      auto r = ExtractWithProgress(pkg(name), dest, nullptr);
      _exit(!r && r.error().Message().find("File too large") == std::string::npos &&
                    r.error().Message().find("文件过大") != std::string::npos
                ? 0
                : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}
#endif

}  // namespace
}  // namespace mv::archives
