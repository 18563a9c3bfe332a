// Unpacking a zip onto a file system too small for it: refused before anything is written.
#include <gtest/gtest.h>

#include "core/archive/extract.h"
#include "integration/archive/archive_fixtures.h"
#include "platform/files.h"
#include "support/bomb_maker.h"
#include "support/small_fs.h"

namespace mv::archives::testing {
namespace {

using mv::testing::SmallFs;
using mv::testing::TempDir;
using mv::testing::WriteFile;
constexpr size_t MiB = 1024 * 1024;

class SmallDisk : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "a small file system is a tmpfs mount, Linux only";
#endif
    if (!disk_.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here";
  }
  // Zeros pack into a few KB: only the uncompressed total can tell the zip will not fit.
  std::string zipOf(const std::string& name, size_t bytes) {
    EXPECT_TRUE(mv::testing::WriteZip(src_ / (name + ".zip"), {mv::testing::FileEntry("data.bin", std::string(bytes, '\0'))}));
    return src_ / (name + ".zip");
  }

  SmallFs disk_{"8m"};
  TempDir src_;
};

TEST_F(SmallDisk, FreeSpaceOfAMissingFolderIsThatOfItsFileSystem) {
  auto here = platform::FreeSpaceAt(disk_.path());
  auto below = platform::FreeSpaceAt(disk_ / "not/yet/made");
  ASSERT_TRUE(here && below);
  EXPECT_EQ(*here, 8 * static_cast<int64_t>(MiB));
  EXPECT_EQ(*below, *here);
}

TEST_F(SmallDisk, AZipLargerThanTheFreeSpaceIsRefusedAndOneThatFitsUnpacks) {
  const std::string big = zipOf("big", 16 * MiB);
  const std::string fits = zipOf("fits", 2 * MiB);
  const std::string dest = disk_ / "dest";

  Reports reports;
  auto refused = ExtractWithProgress(big, dest, reports.callback());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "磁盘空间不足：解压需要 16 MB，可用 8 MB");
  EXPECT_FALSE(fs::exists(dest)) << "refused before the destination is made";
  EXPECT_TRUE(reports.entries.empty());

  auto unpacked = ExtractWithProgress(fits, dest, {});
  ASSERT_TRUE(unpacked) << unpacked.error().Message();
  EXPECT_EQ(fs::file_size(dest + "/data.bin"), 2 * MiB);
}

// A tar declares its sizes only entry by entry: the free space bounds what it may write, and
// what it wrote before the refusal goes.
TEST_F(SmallDisk, ATarLargerThanTheFreeSpaceIsRefusedAndTakenBack) {
  const std::string pkg = src_ / "big.tar.zst";
  ASSERT_TRUE(mv::testing::WriteZerosTarZst(pkg, "part", 3 * MiB, 4));
  const std::string dest = disk_ / "dest";
  auto refused = ExtractWithProgress(pkg, dest, {});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message(), "磁盘空间不足：解压需要 9 MB，可用 8 MB");
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_EQ(*platform::FreeSpaceAt(disk_.path()), 8 * static_cast<int64_t>(MiB));
}

}  // namespace
}  // namespace mv::archives::testing
