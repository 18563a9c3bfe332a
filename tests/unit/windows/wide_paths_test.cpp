// Paths with Chinese characters end to end: the program's UTF-8 paths reach the disk through
// the wide APIs and come back unchanged (a user folder such as C:\Users\张三 is common).
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>

#include "core/archive/extract.h"
#include "core/download/pkghash.h"
#include "platform/files.h"
#include "platform/safe_remove.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {
namespace {

// The tests take a path with Chinese characters and a space through the platform layer, the zip
// extraction and the MD5 code, and compare names and contents at the far end. SetUp only composes
// the string in base; no folder exists there until a test makes it. The zip test builds its own
// archive in memory, so the bytes of the entry name are known exactly.
class WidePaths : public ::testing::Test {
 protected:
  void SetUp() override { base = tmp.path() + "\\用户 张三\\下载"; }
  TempDir tmp;
  std::string base;
};

TEST_F(WidePaths, FilesRoundTripThroughThePlatformLayer) {
  // None of the three levels below the temporary folder exists yet, so EnsureFolder has to make
  // the parents too.
  ASSERT_TRUE(platform::EnsureFolder(base + "\\插件"));
  EXPECT_TRUE(IsFolder(base + "\\插件"));
  const std::string file = base + "\\插件\\说明.txt";
  ASSERT_TRUE(platform::ReplaceFileAtomically(file, "内容"));
  auto read = platform::ReadWholeFile(file, 1024);
  ASSERT_TRUE(read) << read.error().Message();
  EXPECT_EQ(*read, "内容");
  auto names = platform::ListFolder(base + "\\插件");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"说明.txt"});
  EXPECT_EQ(*platform::KindOfPath(file), platform::PathKind::File);

  // 插件 is already there and 子目录 is not, so Create has to accept the one and make the other.
  auto folder = platform::OpenFolderBeneath(base, "插件/子目录", platform::MissingFolders::Create);
  ASSERT_TRUE(folder) << folder.error().Message();
  auto out = platform::CreateFileIn(*folder, "数据.bin", 0644);
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->WriteAll("12345", 5));
  ASSERT_TRUE(out->Close());
  // Creation and size go through the open folder and a bare name; the next check uses the full
  // path to show that both mean the same place.
  EXPECT_EQ(*platform::FileSizeIn(*folder, "数据.bin"), 5);
  EXPECT_TRUE(Exists(base + "\\插件\\子目录\\数据.bin"));

  // A folder still open elsewhere would only be marked for deletion until it is closed.
  *folder = platform::FileHandle();
  auto removed = platform::RemoveTreeBeneath(base, "插件");
  ASSERT_TRUE(removed) << removed.error().Message();
  EXPECT_FALSE(Exists(base + "\\插件"));
  EXPECT_TRUE(IsFolder(base));
}

TEST_F(WidePaths, MissingFileErrorNamesThePathInUtf8) {
  auto read = platform::ReadWholeFile(base + "\\没有.txt", 10);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().Message().find("没有.txt"), std::string::npos) << read.error().Message();
}

TEST_F(WidePaths, ZipWithGbkNamesExtractsIntoChineseFolder) {
  ASSERT_TRUE(platform::EnsureFolder(base));
  const std::string archive = base + "\\包.zip";
  {
    // Made here with libzip: one entry stored under its GBK bytes, without the UTF-8 flag.
    std::string bytes;
    int err = 0;
    zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, nullptr);
    // zip_close gives up the archive's own reference to the source. This extra one keeps the
    // written bytes readable afterwards, and zip_source_free below returns it.
    zip_source_keep(mem);
    zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, nullptr);
    ASSERT_NE(za, nullptr) << err;
    static const char kContent[] = "hello";
    // libzip does not copy this buffer and reads it only in zip_close, so it must live until then.
    // The length 5 leaves out the closing null.
    zip_source_t* entry = zip_source_buffer(za, kContent, 5, 0);
    // The raw flag stores the bytes as they stand. D6 D0 CE C4 is 中文 and CE C4 BC FE is 文件 in GBK,
    // which gives the path read after extraction.
    ASSERT_GE(zip_file_add(za, "\xD6\xD0\xCE\xC4/\xCE\xC4\xBC\xFE.txt", entry, ZIP_FL_ENC_RAW), 0);
    // The archive is written into mem only here, so reading it back has to come after.
    ASSERT_EQ(zip_close(za), 0);
    ASSERT_EQ(zip_source_open(mem), 0);
    // The position at the end gives the size for the buffer; the source must then go back to the
    // start before the read.
    zip_source_seek(mem, 0, SEEK_END);
    bytes.resize(static_cast<size_t>(zip_source_tell(mem)));
    zip_source_seek(mem, 0, SEEK_SET);
    zip_source_read(mem, bytes.data(), bytes.size());
    zip_source_close(mem);
    zip_source_free(mem);
    ASSERT_TRUE(platform::ReplaceFileAtomically(archive, bytes));
  }
  const std::string dest = base + "\\解压";
  auto extracted = archives::ExtractWithProgress(archive, dest, {});
  ASSERT_TRUE(extracted) << extracted.error().Message();
  auto content = platform::ReadWholeFile(dest + "\\中文\\文件.txt", 100);
  ASSERT_TRUE(content) << content.error().Message();
  EXPECT_EQ(*content, "hello");

  auto md5 = pkghash::FileMD5WithProgress(dest + "\\中文\\文件.txt", {});
  ASSERT_TRUE(md5) << md5.error().Message();
  // The MD5 of the five bytes "hello", with no line end.
  EXPECT_EQ(*md5, "5d41402abc4b2a76b9719d911017c592");
}

}  // namespace
}  // namespace mv::testing::win
