/*
 * Checks the MD5 that FileMD5WithProgress computes for a file on disk, with known digests for
 * small contents and with a file of several megabytes. The large and the missing file also pass a
 * callback, to check when progress is reported.
 */
#include <cstdio>

#include <gtest/gtest.h>

#include "core/download/pkghash.h"
#include "temp_dir.h"

namespace mv::pkghash {
namespace {

using testing_fetch::TempDir;
using testing_fetch::writeAll;

// An empty file is valid input and has the digest of zero bytes, not an error.
TEST(FileMD5Test, KnownDigests) {
  TempDir tmp;
  struct Case {
    const char* name;
    std::string content;
    const char* md5;
  } cases[] = {
      {"empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"fox", "The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto path = tmp.path() / c.name;
    writeAll(path, c.content);
    auto got = FileMD5WithProgress(path.string());
    ASSERT_TRUE(got) << got.error().Message();
    EXPECT_EQ(*got, c.md5);
  }
}

// Several 1 MiB reads plus a short tail, against the digest md5sum gives for the same bytes.
TEST(FileMD5Test, LargeFileMatchesMd5sumAndReportsFirstAndLast) {
  TempDir tmp;
  auto path = tmp.path() / "big.bin";
  std::string data(3 * 1024 * 1024 + 17, '\0');
  // The expected digest depends on this formula and on the size of 3145745 bytes. The cast keeps
  // bits 13 to 20 of the product, so the width of size_t does not change the data.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 13);
  writeAll(path, data);
  const std::string expected = "edbd16f19bebf0193982ffc28dbc0dc0";

  std::vector<std::pair<int64_t, int64_t>> calls;
  auto got = FileMD5WithProgress(path.string(), [&](int64_t done, int64_t total) { calls.emplace_back(done, total); });
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, expected);
  const auto size = static_cast<int64_t>(data.size());
  // Has to hold before front and back are read as two separate reports.
  ASSERT_GE(calls.size(), 2u);
  using Call = std::pair<int64_t, int64_t>;
  EXPECT_EQ(calls.front(), (Call{0, size}));
  EXPECT_EQ(calls.back(), (Call{size, size}));
  // Equal neighbours are allowed; only a step backwards fails.
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);
}

// The file fails to open before any progress is due, so not even the report for 0 bytes arrives.
TEST(FileMD5Test, MissingFileIsAnIoErrorNamingThePath) {
  TempDir tmp;
  auto path = (tmp.path() / "absent.zip").string();
  bool called = false;
  auto got = FileMD5WithProgress(path, [&](int64_t, int64_t) { called = true; });
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().Is(ErrorCode::Io));
  EXPECT_NE(got.error().Message().find(path), std::string::npos);
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace mv::pkghash
