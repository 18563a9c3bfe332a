/*
 * Unpacks the same tree from xz packages with one block and with many, and checks the content, the
 * progress and the behaviour on damage. The fixture makes the tree and packs it anew for every
 * test and every parameter, either with the xz program or in-process. The tests then read only
 * that package and the source tree beside it, so both ways of packing go through the same checks.
 */
#include <gtest/gtest.h>

#include <random>

#include "archive_fixtures.h"
#include "core/archive/extract.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;

// A tree of several hundred KiB so that small xz blocks give many of them.
void MakeTree(const std::string& root) {
  // A fixed seed gives the same tree on each run.
  std::mt19937 rng(5);
  for (int i = 0; i < 12; ++i) {
    std::string data;
    // About one byte in four is random, which keeps the data from packing down to almost nothing.
    // The twelve files grow from 40000 to 73000 bytes, 678000 in all, so blocks of 64 KiB give
    // more than ten.
    for (int j = 0; j < 40000 + i * 3000; ++j) data += static_cast<char>(rng() % 4 == 0 ? rng() : 'a' + j % 7);
    WriteFile(root + "/d" + std::to_string(i % 3) + "/f" + std::to_string(i) + ".bin", data);
  }
}

struct XzCase {
  const char* name;
  // This also selects the packer: with a string set, ownOptions is not used.
  const char* xzOptions;           // for the xz program (Linux); nullptr: made in-process
  mv::testing::XzOptions ownOptions;
};

class XzPackages : public ::testing::TestWithParam<XzCase> {
 protected:
  void SetUp() override {
    MakeTree(dir_ / "src");
    // The in-process cases are done after this branch. The pipeline below is for the cases with
    // options for xz, which are listed only where it is compiled.
    if (!GetParam().xzOptions) {
      ASSERT_TRUE(mv::testing::WriteTarXz(dir_ / "pkg.tar.xz", mv::testing::EntriesOfTree(dir_ / "src", {"d0", "d1", "d2"}),
                                          GetParam().ownOptions));
      return;
    }
#ifndef _WIN32
    Sh("tar -C '" + (dir_ / "src") + "' -cf - d0 d1 d2 | xz " + GetParam().xzOptions + " > '" + (dir_ / "pkg.tar.xz") + "'");
#endif
  }
  TempDir dir_;
};

TEST_P(XzPackages, UnpackTheSameTreeWithProgressToTheEnd) {
  Reports reports;
  auto r = ExtractWithProgress(dir_ / "pkg.tar.xz", dir_ / "out", reports.callback());
  ASSERT_TRUE(r) << r.error().Message();
  EXPECT_EQ(Tree(dir_ / "out"), Tree(dir_ / "src"));
  for (const auto& f : Tree(dir_ / "src"))
    if (fs::is_regular_file(dir_ / ("src/" + f))) EXPECT_TRUE(ReadFile(dir_ / ("out/" + f)) == ReadFile(dir_ / ("src/" + f))) << f;
  // Progress is counted in bytes of the package, not of the unpacked files, so the last report
  // must reach the package's size.
  int64_t size = static_cast<int64_t>(fs::file_size(dir_ / "pkg.tar.xz"));
  ASSERT_FALSE(reports.entries.empty());
  EXPECT_EQ(reports.entries.back().message, "解压完成");
  EXPECT_EQ(reports.entries.back().done, size);
  for (size_t i = 1; i < reports.entries.size(); ++i) EXPECT_GE(reports.entries[i].done, reports.entries[i - 1].done);
}

// Damage in a later block, or a file cut short, fails without a final report.
TEST_P(XzPackages, DamageFailsWithoutTheFinalReport) {
  std::string data = ReadFile(dir_ / "pkg.tar.xz");
  struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"flipped", data},
      {"cut", data.substr(0, data.size() * 2 / 3)},
  };
  // XOR with a value other than zero changes every one of the 64 bytes. The index relies on
  // "flipped" being the first case.
  for (size_t i = data.size() / 2; i < data.size() / 2 + 64; ++i) cases[0].bytes[i] ^= 0x5a;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ / "bad.tar.xz", c.bytes);
    Reports reports;
    // Each case has its own destination, as files unpacked ahead of the damage may remain.
    auto r = ExtractWithProgress(dir_ / "bad.tar.xz", dir_ / (std::string("out-") + c.name), reports.callback());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().Message().empty());
    // Reports from before the damage are fine; only the one that claims completion must be absent.
    for (const auto& e : reports.entries) EXPECT_NE(e.message, "解压完成");
  }
}

// The xz program's packages on Linux, and their twins made in-process everywhere.
INSTANTIATE_TEST_SUITE_P(Blocks, XzPackages,
                         ::testing::Values(
#ifndef _WIN32
                             XzCase{"single", "-T1 -1", {}}, XzCase{"multi", "-T2 -1 --block-size=64KiB", {}},
#endif
                             XzCase{"single_in_process", nullptr, {.preset = 1}},
                             XzCase{"multi_in_process", nullptr, {.preset = 1, .threads = 2, .blockSize = 64 * 1024}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace mv::archives
