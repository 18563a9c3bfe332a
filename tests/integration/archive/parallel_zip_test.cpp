#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <zip.h>
#include <zlib.h>

#include "archive_fixtures.h"
#include "core/archive/create_zip.h"
#include "core/archive/deflate_pool.h"
#include "core/archive/extract.h"

namespace mv::archives {
namespace {

using namespace mv::archives::testing;

constexpr int64_t kPiece = DeflatePool::kPieceBytes;

// Text with long-range repeats (so a piece compresses well only with the previous piece as
// dictionary) mixed with incompressible runs.
std::string MixedBytes(int64_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string phrase;
  for (int i = 0; i < 20000; ++i) phrase += static_cast<char>('a' + rng() % 26);
  std::string out;
  while (static_cast<int64_t>(out.size()) < size) {
    if (rng() % 3 == 0) {
      for (int i = 0; i < 5000; ++i) out += static_cast<char>(rng());
    } else {
      out += phrase.substr(rng() % 1000, 8000);
    }
  }
  out.resize(static_cast<size_t>(size));
  return out;
}

std::string Inflate(const std::string& raw) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, -15), Z_OK);
  std::string out;
  char buf[1 << 16];
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// Pieces of several files, each split at the piece size, come back in queue order and join
// into one Deflate stream per file with the file's CRC.
TEST(DeflatePool, PiecesJoinIntoEachFileInOrder) {
  TempDir dir;
  const int64_t sizes[] = {0, 1, kPiece - 1, kPiece, kPiece + 1, 3 * kPiece + 12345, 17};
  std::vector<std::string> contents;
  DeflatePool pool(3);
  std::vector<int> pieces;
  for (size_t i = 0; i < std::size(sizes); ++i) {
    contents.push_back(MixedBytes(sizes[i], static_cast<unsigned>(i)));
    std::string path = dir / ("f" + std::to_string(i));
    WriteFile(path, contents.back());
    pieces.push_back(pool.Add(path, sizes[i]));
  }
  for (size_t i = 0; i < std::size(sizes); ++i) {
    SCOPED_TRACE("size " + std::to_string(sizes[i]));
    EXPECT_EQ(pieces[i], std::max<int64_t>(1, (sizes[i] + kPiece - 1) / kPiece));
    std::string raw;
    uLong crc = crc32(0, nullptr, 0);
    int64_t size = 0;
    for (int p = 0; p < pieces[i]; ++p) {
      auto piece = pool.Take();
      ASSERT_TRUE(piece) << piece.error().Message();
      raw.append(piece->data.begin(), piece->data.end());
      crc = crc32_combine(crc, piece->crc, piece->size);
      size += piece->size;
    }
    EXPECT_EQ(size, sizes[i]);
    EXPECT_EQ(crc, crc32(0, reinterpret_cast<const Bytef*>(contents[i].data()), static_cast<uInt>(contents[i].size())));
    EXPECT_TRUE(Inflate(raw) == contents[i]);
  }
}

// A file that cannot be read fails its own piece; the files queued after it still come.
// A file gone since the walk, or swapped for a link (never read through), fails its own
// place in the queue and nothing else.
TEST(DeflatePool, ReadErrorComesBackInItsPlace) {
  TempDir dir;
  WriteFile(dir / "after", "after");
  // MinGW's std::filesystem cannot make a link: on Windows the queue holds no link.
#ifndef _WIN32
  std::filesystem::create_symlink(dir / "after", dir / "link");
#endif
  DeflatePool pool(2);
  pool.Add(dir / "missing", 10);
#ifndef _WIN32
  pool.Add(dir / "link", 5);
#endif
  pool.Add(dir / "after", 5);
  auto missing = pool.Take();
  ASSERT_FALSE(missing);
  std::string message = missing.error().Message();
#ifdef _WIN32
  std::replace(message.begin(), message.end(), '\\', '/');  // the Windows layer joins names with '\\'
#endif
  EXPECT_EQ(message, "打开 " + (dir / "missing") + " 失败：文件或目录不存在");
#ifndef _WIN32
  auto link = pool.Take();
  ASSERT_FALSE(link);
  EXPECT_TRUE(link.error().Is(ErrorCode::Io));
  EXPECT_NE(link.error().Message().find(dir / "link"), std::string::npos) << link.error().Message();
#endif
  auto after = pool.Take();
  ASSERT_TRUE(after);
  EXPECT_EQ(Inflate(std::string(after->data.begin(), after->data.end())), "after");
}

// Dropping a pool with work queued and nothing taken stops its workers cleanly.
TEST(DeflatePool, DropsUntakenWork) {
  TempDir dir;
  WriteFile(dir / "big", MixedBytes(4 * kPiece, 7));
  DeflatePool pool(2);
  for (int i = 0; i < 4; ++i) pool.Add(dir / "big", 4 * kPiece);
}

// An entry's data as libzip reads it, its CRC checked; "" when it cannot be read.
std::string LibzipEntry(const std::string& zip, const std::string& name) {
  int code = 0;
  zip_t* za = zip_open(zip.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (!za) return "";
  std::string out;
  zip_stat_t st;
  zip_file_t* f = zip_stat(za, name.c_str(), 0, &st) == 0 ? zip_fopen(za, name.c_str(), 0) : nullptr;
  if (f) {
    out.resize(static_cast<size_t>(st.size));
    if (zip_fread(f, out.data(), st.size) != static_cast<zip_int64_t>(st.size)) out.clear();
    zip_fclose(f);
  }
  zip_discard(za);
  return out;
}

// Files across the piece boundary and a large one round-trip through libzip, our extractor and
// (on Linux) Info-ZIP's unzip -t and unzip, and the zip stays close to the size of a zip of
// level 6 deflate: Info-ZIP's zip -6 on Linux, libzip's on Windows.
TEST(CreateZip, LargeFilesSplitIntoPiecesStayValidAndSmall) {
  TempDir dir;
  const int64_t sizes[] = {0, 5, kPiece, kPiece + 1, 5 * kPiece + 777};
  for (size_t i = 0; i < std::size(sizes); ++i)
    WriteFile(dir / ("src/d/f" + std::to_string(i)), MixedBytes(sizes[i], 100 + static_cast<unsigned>(i)));
  ASSERT_TRUE(CreateZip(dir / "src", dir / "ours.zip", nullptr));
#ifdef _WIN32
  auto entries = mv::testing::EntriesOfTree(dir / "src", {"d"});
  for (auto& e : entries) e.zipLevel = 6;
  ASSERT_TRUE(mv::testing::WriteZip(dir / "info.zip", entries));
#else
  Sh("unzip -tq '" + (dir / "ours.zip") + "' >/dev/null");
  Sh("cd '" + (dir / "src") + "' && zip -q -r -6 ../info.zip .");
  Sh("mkdir '" + (dir / "unzipped") + "' && unzip -q '" + (dir / "ours.zip") + "' -d '" + (dir / "unzipped") + "'");
#endif
  ASSERT_TRUE(ExtractWithProgress(dir / "ours.zip", dir / "back", nullptr));
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string name = "/d/f" + std::to_string(i);
    SCOPED_TRACE(name);
    std::string original = ReadFile(dir / ("src" + name));
    EXPECT_TRUE(ReadFile(dir / ("back" + name)) == original);
    EXPECT_TRUE(LibzipEntry(dir / "ours.zip", name.substr(1)) == original);
#ifndef _WIN32
    EXPECT_TRUE(ReadFile(dir / ("unzipped" + name)) == original);
#endif
  }
  auto ours = fs::file_size(dir / "ours.zip");
  auto info = fs::file_size(dir / "info.zip");
  EXPECT_LE(static_cast<double>(ours), 1.03 * static_cast<double>(info)) << ours << " vs " << info;
}

}  // namespace
}  // namespace mv::archives
