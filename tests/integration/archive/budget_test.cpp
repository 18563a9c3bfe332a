// Bombs and liars: every extraction keeps to its budget of bytes and entries, stops an entry
// that passes its declared size, and takes a refused package back whole: nothing it wrote
// stays, and what was in the destination before is there as it was.
#include <gtest/gtest.h>

#include <map>

#include "archive_fixtures.h"
#include "core/archive/convert_to_zip.h"
#include "core/archive/extract.h"
#include "support/bomb_maker.h"
#include "support/scoped_env.h"

namespace mv::archives::testing {
namespace {

using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;
constexpr uint64_t MiB = 1024 * 1024;

// The hostile set, made once: each is a few KB at most but for the entry floods.
class ExtractionBudget : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir;
    using namespace mv::testing;
    ASSERT_TRUE(WriteSparseTarZst(*dir_ / "sparse.tar.zst", "sparse.img", 1600 * MiB));
    ASSERT_TRUE(WriteZerosTarZst(*dir_ / "zeros.tar.zst", "zeros.bin", 1024 * MiB));
    ASSERT_TRUE(WriteUnderstatedBzip2Zip(*dir_ / "bzip2_liar.zip", 8 * MiB, 1024));
    ASSERT_TRUE(WriteZip64Declaring(*dir_ / "zip64_max.zip", UINT64_MAX));
    ASSERT_TRUE(WriteZip64Declaring(*dir_ / "zip64_2p63.zip", uint64_t{1} << 63));
    ASSERT_TRUE(WriteManyEmptyEntries(*dir_ / "entries.tar.xz", 100000));
    ASSERT_TRUE(WriteManyEmptyEntries(*dir_ / "entries.zip", 100000));
    // Each entry fits what is left until the budget runs out part-way.
    ASSERT_TRUE(WriteZerosTarZst(*dir_ / "steps.tar.zst", "step", 2 * MiB, 40));
  }
  static void TearDownTestSuite() { delete dir_; }
  static std::string Archive(const char* name) { return *dir_ / name; }

  // A destination already holding an install: "keep.txt", a folder, and files named as
  // entries of the hostile packages ("7" of the floods, "step3" of the steps).
  static void Prefill(const std::string& dest) {
    WriteFile(dest + "/keep.txt", "old");
    WriteFile(dest + "/lib/old.jar", "jar");
    WriteFile(dest + "/7", "seven");
    WriteFile(dest + "/step3", "three");
  }
  static void ExpectPrefill(const std::string& dest) {
    EXPECT_EQ(Tree(dest), (std::set<std::string>{"7", "keep.txt", "lib", "lib/old.jar", "step3"}));
    EXPECT_EQ(ReadFile(dest + "/keep.txt"), "old");
    EXPECT_EQ(ReadFile(dest + "/7"), "seven");
    EXPECT_EQ(ReadFile(dest + "/step3"), "three");
  }

  static TempDir* dir_;
};
TempDir* ExtractionBudget::dir_ = nullptr;

struct Case {
  const char* archive;
  const char* message;  // a part of the refusal
  bool fresh = true;    // also into a folder the extraction makes (the floods cost seconds)
};
const Case kCases[] = {
    {"sparse.tar.zst", "疑似压缩炸弹"},
    {"zeros.tar.zst", "疑似压缩炸弹"},
    {"bzip2_liar.zip", "安装包条目 zeros.bin 的数据超过其声明的大小 1024 字节"},
    {"zip64_max.zip", "安装包条目 huge.bin 声明的大小 18446744073709551615 字节不合理"},
    {"zip64_2p63.zip", "安装包条目 huge.bin 声明的大小 9223372036854775808 字节不合理"},
#ifndef _WIN32
    // A tar is refused only when its 65,537th entry comes, after 65,536 files; Wine makes
    // files so slowly that this row alone would take many minutes there. The zip flood below
    // is refused up front on both systems.
    {"entries.tar.xz", "安装包条目超过 65536 个", false},
#endif
    {"entries.zip", "安装包条目超过 65536 个"},
    {"steps.tar.zst", "疑似压缩炸弹"},
};

TEST_F(ExtractionBudget, RefusedPackagesLeaveNothingAndKeepWhatWasThere) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.archive);
    // Into a folder the extraction makes, and over an existing install.
    TempDir work;
    if (c.fresh) {
      const std::string fresh = work / "fresh";
      auto r = ExtractWithProgress(Archive(c.archive), fresh, nullptr);
      ASSERT_FALSE(r);
      EXPECT_NE(r.error().Message().find(c.message), std::string::npos) << r.error().Message();
      EXPECT_FALSE(fs::exists(P(fresh)));
    }
    const std::string installed = work / "installed";
    Prefill(installed);
    auto r = ExtractWithProgress(Archive(c.archive), installed, nullptr);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().Message().find(c.message), std::string::npos) << r.error().Message();
    ExpectPrefill(installed);
  }
}

// The counter, not only the declared sizes: a small floor makes an honest-looking package
// pass its budget part-way, in a folder below others the extraction makes.
TEST_F(ExtractionBudget, TheBudgetIsTheLargerOfRatioAndFloor) {
  TempDir work;
  const std::string pkg = work / "pkg.tar.zst";
  ASSERT_TRUE(mv::testing::WriteZerosTarZst(pkg, "deep/er/part", 256 * 1024, 8));  // 2 MiB in all
  const int64_t size = static_cast<int64_t>(fs::file_size(P(pkg)));

  struct {
    ExtractLimits limits;
    bool fits;
  } cases[] = {
      {{.ratio = 1, .floorBytes = 2 * MiB, .maxEntries = 8}, true},
      {{.ratio = 1, .floorBytes = 2 * MiB - 1, .maxEntries = 8}, false},
      {{.ratio = (2 * static_cast<int64_t>(MiB) + size - 1) / size, .floorBytes = 0, .maxEntries = 8}, true},
      {{.ratio = 1, .floorBytes = 2 * MiB, .maxEntries = 7}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limits.floorBytes + c.limits.ratio * 1000 + c.limits.maxEntries);
    const std::string dest = work / "installed";
    Prefill(dest);
    auto r = ExtractWithProgress(pkg, dest, nullptr, c.limits);
    EXPECT_EQ(static_cast<bool>(r), c.fits) << (r ? "" : r.error().Message());
    if (c.fits) EXPECT_EQ(fs::file_size(P(dest + "/deep/er/part7")), 256u * 1024);
    else ExpectPrefill(dest);
    fs::remove_all(P(dest));
  }
}

// Replaced files come back, repeated names included, and the old copies go after success.
TEST_F(ExtractionBudget, ATakenBackUpgradeRestoresReplacedFiles) {
  TempDir work;
  const std::string pkg = work / "pkg.tar.xz";
  using mv::testing::FileEntry;
  ASSERT_TRUE(mv::testing::WriteTarXz(pkg, {FileEntry("keep.txt", "new"), FileEntry("lib/old.jar", "new jar"),
                                            FileEntry("keep.txt", "newer"), FileEntry("lib/new/a.jar", "a"),
                                            FileEntry("big", std::string(3 * MiB, 'z'))}));
  const std::string dest = work / "installed";
  Prefill(dest);
  auto refused = ExtractWithProgress(pkg, dest, nullptr, {.ratio = 1, .floorBytes = 2 * MiB});
  ASSERT_FALSE(refused);
  ExpectPrefill(dest);

  ASSERT_TRUE(ExtractWithProgress(pkg, dest, nullptr));
  EXPECT_EQ(Tree(dest), (std::set<std::string>{"7", "big", "keep.txt", "lib", "lib/new", "lib/new/a.jar", "lib/old.jar",
                                                "step3"}));
  EXPECT_EQ(ReadFile(dest + "/keep.txt"), "newer");
  EXPECT_EQ(ReadFile(dest + "/lib/old.jar"), "new jar");
}

#ifndef _WIN32
// Conversion unpacks into the system's temporary folder: a bomb is refused there too, and
// neither the scratch folder nor a zip stays.
TEST_F(ExtractionBudget, ConversionOfABombLeavesNoScratchAndNoZip) {
  TempDir work;
  const std::string systemTemp = work / "systmp";
  mv::testing::ScopedEnv tmpdir("TMPDIR", systemTemp.c_str());
  fs::create_directories(P(work / "systmp"));
  for (const char* name : {"zeros.tar.zst", "sparse.tar.zst"}) {
    SCOPED_TRACE(name);
    const std::string source = work / name;
    fs::copy_file(P(Archive(name)), P(source), fs::copy_options::overwrite_existing);
    auto r = ConvertArchiveToZip(source, work / "out.zip", nullptr);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("解压失败: 安装包")) << r.error().Message();
    EXPECT_TRUE(Tree(work / "systmp").empty());
    EXPECT_FALSE(fs::exists(P(work / "out.zip")));
  }
}
#endif

}  // namespace
}  // namespace mv::archives::testing
