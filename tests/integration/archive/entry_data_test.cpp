#include <gtest/gtest.h>

#include <random>

#include "archive_fixtures.h"
#include "core/archive/extract.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;

// Half text-like, half random: compresses, yet no run of it is uniform.
std::string MixedData(size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string data;
  data.reserve(size);
  while (data.size() < size) {
    if (rng() % 2) {
      for (int i = 0; i < 512 && data.size() < size; ++i) data += "lorem ipsum dolor "[rng() % 18];
    } else {
      for (int i = 0; i < 512 && data.size() < size; ++i) data += static_cast<char>(rng());
    }
  }
  return data;
}

// Entries of every way the zip reader takes: deflated and inflated whole, deflated and larger
// than that (streamed), stored, and empty; each unpacks exactly, and damage to its data is an
// error of the archive, never a file quietly written wrong.
TEST(ZipEntryData, EachWayOfReadingUnpacksExactlyAndRefusesDamage) {
  struct {
    const char* name;
    int zipLevel;
    size_t size;
  } cases[] = {
      {"deflated-small", 6, 300 * 1024},
      {"deflated-large", 6, 6 * 1024 * 1024 + 123},
      {"stored", 0, 200 * 1024},
      {"empty", 6, 0},
  };
  // The zip made in-process, and on Linux also by Info-ZIP's zip.
#ifdef _WIN32
  const bool byInfoZip[] = {false};
#else
  const bool byInfoZip[] = {false, true};
#endif
  for (const bool infoZip : byInfoZip)
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (infoZip ? ", made by zip" : ", made in-process"));
    TempDir dir;
    const std::string content = MixedData(c.size, static_cast<unsigned>(c.size));
    if (infoZip) {
#ifndef _WIN32
      WriteFile(dir / "src/data.bin", content);
      WriteFile(dir / "src/after.txt", "after");
      Sh("cd '" + (dir / "src") + "' && zip -q -" + std::to_string(c.zipLevel) + " '" + (dir / "pkg.zip") +
         "' data.bin after.txt");
#endif
    } else {
      auto data = mv::testing::FileEntry("data.bin", content);
      auto after = mv::testing::FileEntry("after.txt", "after");
      data.zipLevel = after.zipLevel = c.zipLevel;
      ASSERT_TRUE(mv::testing::WriteZip(dir / "pkg.zip", {data, after}));
    }

    Reports reports;
    auto r = ExtractWithProgress(dir / "pkg.zip", dir / "out", reports.callback());
    ASSERT_TRUE(r) << r.error().Message();
    EXPECT_TRUE(ReadFile(dir / "out/data.bin") == content);
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
    ASSERT_FALSE(reports.entries.empty());
    EXPECT_EQ(reports.entries.back().done, static_cast<int64_t>(c.size + 5));
    if (c.size == 0) continue;

    // The first entry's data runs from just after its local header to past the middle of the file.
    std::string bad = ReadFile(dir / "pkg.zip");
    for (size_t i = bad.size() / 3; i < bad.size() / 3 + 16; ++i) bad[i] = static_cast<char>(bad[i] ^ 0x5a);
    WriteFile(dir / "bad.zip", bad);
    Reports badReports;
    r = ExtractWithProgress(dir / "bad.zip", dir / "bad-out", badReports.callback());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Message().starts_with("zip: ")) << r.error().Message();
    for (const auto& e : badReports.entries) EXPECT_NE(e.message, "解压完成");
  }
}

// Sparse tar entries come back whole, their holes as zeros, in both tar formats that record them.
TEST(TarEntryData, SparseEntriesUnpackWithTheirHolesAsZeros) {
#ifdef _WIN32
  GTEST_SKIP() << "the sparse entries are made by GNU tar from a sparse file, Linux only";
#else
  struct {
    const char* name;
    const char* format;
  } cases[] = {
      {"gnu", "--format=gnu"},
      {"pax", "--format=posix"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteFile(dir / "src/sparse.bin", "");
    // Data at 1 MiB and at 2.5 MiB, holes before, between and after: 4 MiB in all.
    Sh("cd '" + (dir / "src") + "' && printf head | dd of=sparse.bin bs=1 seek=1048576 conv=notrunc status=none"
       " && printf tail | dd of=sparse.bin bs=1 seek=2621440 conv=notrunc status=none && truncate -s 4M sparse.bin");
    WriteFile(dir / "src/after.txt", "after");
    Sh("tar -C '" + (dir / "src") + "' " + c.format + " --sparse -cJf '" + (dir / "pkg.tar.xz") + "' sparse.bin after.txt");

    auto r = ExtractWithProgress(dir / "pkg.tar.xz", dir / "out", nullptr);
    ASSERT_TRUE(r) << r.error().Message();
    std::string expected(4 << 20, '\0');
    expected.replace(1048576, 4, "head");
    expected.replace(2621440, 4, "tail");
    EXPECT_TRUE(ReadFile(dir / "out/sparse.bin") == expected);
    EXPECT_EQ(ReadFile(dir / "out/after.txt"), "after");
  }
#endif
}

}  // namespace
}  // namespace mv::archives
