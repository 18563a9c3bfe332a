#include "core/devimage/onesetup_cache.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/archive_maker.h"
#include "tree_fixture.h"

namespace mv::onesetupcache {
namespace {

namespace fs = std::filesystem;
using mv::testing::SystemPathTree;
using pathrules::PathStyle;

TEST(OneSetupNames, CenterHomeFromDDIDir) {
  struct Case {
    PathStyle style;
    const char* folder;
    const char* home;
  } cases[] = {
      {PathStyle::Windows, "D:\\R\\IosConsole\\relaydir\\config\\DeveloperDiskImage", "D:\\R\\IosConsole"},
      {PathStyle::Windows, " D:/R/IosConsole/config/DeveloperDiskImage/ ", "D:\\R\\IosConsole"},
      {PathStyle::Windows, "D:\\R\\IosConsole\\relaydir\\Config\\DeveloperDiskImage", "D:\\R\\IosConsole"},
      {PathStyle::Windows, "E:\\imgs\\DeveloperDiskImage", "E:\\"},
      {PathStyle::Windows, "D:\\R\\Images", ""},
      {PathStyle::Windows, "config\\DeveloperDiskImage", "."},
      {PathStyle::Windows, "D:\\R\\developerdiskimage", ""},
      {PathStyle::Posix, "/r/IosConsole/relaydir/config/DeveloperDiskImage", "/r/IosConsole"},
      {PathStyle::Posix, "/r/IosConsole/x/config/DeveloperDiskImage", "/r/IosConsole/x"},
      {PathStyle::Posix, "/r/a/b/DeveloperDiskImage", "/r/a"},
      {PathStyle::Posix, "/r/relaydir/b/DeveloperDiskImage", "/r"},
      {PathStyle::Posix, "   ", ""},
      {PathStyle::Posix, ".", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(CenterHomeFromDDIDir(c.folder, c.style), c.home);
  }
}

TEST(OneSetupNames, SanitizeVersionFolderAndCacheRoot) {
  struct Case {
    const char* in;
    const char* out;
  } sanitized[] = {
      {"  1.2/3:4 ", "1.2_3_4"}, {"..\\x", "__x"}, {"a...b", "a_.b"}, {"....", "__"}, {"1.0.0", "1.0.0"}, {"", ""},
  };
  for (const Case& c : sanitized) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(sanitize(c.in), c.out);
  }
  EXPECT_EQ(versionFolderName("  "), "unknown");
  EXPECT_EQ(versionFolderName(" ../../x "), "____x");
  EXPECT_EQ(CacheRoot("  "), "cache");
  EXPECT_EQ(CacheRoot(" /r/home/./ "), testing::SystemPath("/r/home/cache"));
  EXPECT_EQ(CacheRoot("D:\\R\\IosConsole\\", PathStyle::Windows), "D:\\R\\IosConsole\\cache");
}

TEST(OneSetupStamp, CompactTextInKeyOrderWithEscapes) {
  EXPECT_EQ(StampText(" ios_disk_image ", " 1.0 <b>&\"q\" ", " ab12 "),
            R"({"id":"ios_disk_image","version":"1.0 \u003cb\u003e\u0026\"q\"","md5":"ab12"})");
  EXPECT_EQ(StampText("offline-signed-ipa", "", ""), R"({"id":"offline-signed-ipa","version":"unknown","md5":""})");

  SystemPathTree t;
  ASSERT_TRUE(WriteStamp(t.path("new/dir"), "ios_disk_image", "2", "m").has_value());
  EXPECT_EQ(t.read("new/dir/.mv_onesetup_stamp"), R"({"id":"ios_disk_image","version":"2","md5":"m"})");
#ifndef _WIN32  // permission bits are Unix-only
  struct stat st {};
  ASSERT_EQ(::stat(t.path("new/dir/.mv_onesetup_stamp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u & ~0022u);
#endif

  auto blank = WriteStamp("  ", "x", "1", "");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "empty stamp dir");
}

TEST(OneSetupSeed, DevImageStampsTheFolderAndCachesThePackageForItsConsole) {
  SystemPathTree t;
  const std::string package = t.file("dl/ios_disk_image-1.5.zip", "image bytes");
  const std::string ddi = t.dir("root/IosConsole/relaydir/config/DeveloperDiskImage");
  ASSERT_TRUE(SeedDevImage(ddi, package, " 1.5 ", "abc").has_value());
  EXPECT_EQ(t.read("root/IosConsole/relaydir/config/DeveloperDiskImage/.mv_onesetup_stamp"),
            R"({"id":"ios_disk_image","version":"1.5","md5":"abc"})");
  EXPECT_EQ(t.read("root/IosConsole/cache/ios_disk_image/1.5/ios_disk_image-1.5.zip"), "image bytes");
  EXPECT_FALSE(fs::exists(t.path("root/IosConsole/cache/ios_disk_image/1.5/.mv_onesetup_stamp")));

  // Outside a console layout only the stamp is written.
  const std::string loose = t.dir("images");
  ASSERT_TRUE(SeedDevImage(loose, package, "", "").has_value());
  EXPECT_TRUE(fs::exists(t.path("images/.mv_onesetup_stamp")));
  EXPECT_FALSE(fs::exists(t.path("cache")));

  // The stamp cannot be written where a file stands in for the folder.
  t.file("blocked");
  auto r = SeedDevImage(t.path("blocked/DeveloperDiskImage"), package, "1", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("write ddi stamp: ")) << r.error().Message();
  ASSERT_NE(r.error().Cause(), nullptr);
}

// Packages made by the real tools, as the consoles receive them; in-process on Windows, which
// has neither zip nor tar.
class SignedIpaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("src/Payload/App.app/Info.plist", "plist");
    t.file("src/readme.txt", "hello");
  }
  //! name ends in ".zip" or ".tar.xz".
  std::string makePackage(const std::string& name) {
    const std::string out = t.path("pkg/" + name);
    fs::create_directories(t.path("pkg"));
    const bool zip = name.ends_with(".zip");
#ifdef _WIN32
    const auto entries = testing::EntriesOfTree(t.path("src"), {"Payload", "readme.txt"});
    EXPECT_TRUE(zip ? testing::WriteZip(out, entries) : testing::WriteTarXz(out, entries));
#else
    const std::string cmd = "cd '" + t.path("src") + "' && " + (zip ? "zip -r -q" : "tar -cJf") + " '" + out +
                            "' Payload readme.txt >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
#endif
    return out;
  }
  SystemPathTree t;
};

TEST_F(SignedIpaTest, PackagesAreUnpackedOrCopiedIntoTheExtractFolder) {
  struct Case {
    const char* name;
    std::function<std::string()> make;
    std::vector<std::string> extracted;  // relative to the extract folder
  } cases[] = {
      {"zip", [&] { return makePackage("signed.zip"); }, {"Payload/App.app/Info.plist", "readme.txt"}},
      {"tar.xz", [&] { return makePackage("signed.tar.xz"); }, {"Payload/App.app/Info.plist", "readme.txt"}},
      {"ipa in capitals is copied", [&] { return t.file("pkg/App.IPA", "ipa bytes"); }, {"App.IPA"}},
      {"unsupported kind is copied", [&] { return t.file("pkg/signed.7z", "7z bytes"); }, {"signed.7z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string package = c.make();
    const std::string home = t.path(std::string("homes/") + c.name);
    auto seeded = SeedSignedIpa(home, package, "2.0", "md5");
    ASSERT_TRUE(seeded.has_value()) << seeded.error().Message();
    const std::string versionDir = home + "/cache/offline_signed_ipa/2.0";
    EXPECT_TRUE(fs::is_regular_file(versionDir + "/" + fs::path(package).filename().string()));
    for (const std::string& rel : c.extracted) EXPECT_TRUE(fs::is_regular_file(versionDir + "/extract/" + rel)) << rel;
    std::ifstream stamp(versionDir + "/.mv_onesetup_stamp");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(stamp), {}),
              R"({"id":"offline-signed-ipa","version":"2.0","md5":"md5"})");
  }
}

TEST_F(SignedIpaTest, ReseedingEmptiesTheExtractFolderWithoutFollowingLinks) {
  const std::string package = makePackage("signed.zip");
  const std::string home = t.path("home");
  const std::string extract = home + "/cache/offline_signed_ipa/1/extract";
  ASSERT_TRUE(SeedSignedIpa(home, package, "1", "").has_value());
  t.file("home/cache/offline_signed_ipa/1/extract/stale.txt");
  const std::string precious = t.file("outside/precious.txt", "keep");
  (void)t.folderLink("home/cache/offline_signed_ipa/1/extract/link", t.path("outside"));

  ASSERT_TRUE(SeedSignedIpa(home, package, "1", "").has_value());
  EXPECT_FALSE(fs::exists(extract + "/stale.txt"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(extract + "/link")));
  EXPECT_TRUE(fs::is_regular_file(extract + "/readme.txt"));
  EXPECT_EQ(t.read("outside/precious.txt"), "keep");
}

TEST_F(SignedIpaTest, DamagedPackageLeavesNoStampAndManyGoesOnAfterAFailure) {
  const std::string damaged = t.file("pkg/broken.zip", "PK\x03\x04 not really a zip");
  auto r = SeedSignedIpa(t.path("home"), damaged, "3", "");
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Message().starts_with("extract signed ipa cache: ")) << r.error().Message();
  EXPECT_FALSE(fs::exists(t.path("home/cache/offline_signed_ipa/3/.mv_onesetup_stamp")));
  EXPECT_TRUE(fs::exists(t.path("home/cache/offline_signed_ipa/3/broken.zip")));

  const std::string package = t.file("pkg/App.ipa", "ipa");
  t.file("A");  // a file where home A's folders would go
  auto many = SeedSignedIpaMany({t.path("A"), "  ", t.path("B")}, package, "1", "");
  ASSERT_FALSE(many.has_value());
  EXPECT_NE(many.error().Message().find(t.path("A")), std::string::npos) << many.error().Message();
  EXPECT_TRUE(fs::exists(t.path("B/cache/offline_signed_ipa/1/.mv_onesetup_stamp")));
  EXPECT_TRUE(SeedSignedIpaMany({}, package, "1", "").has_value());

  auto blank = SeedSignedIpa(" ", package, "1", "");
  ASSERT_FALSE(blank.has_value());
  EXPECT_EQ(blank.error().Message(), "empty center home");
}

TEST(OneSetupCopy, ReplacesThroughPartAndKeepsTheOldCopyOnFailure) {
  SystemPathTree t;
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 31 % 251);
  const std::string source = t.file("src.bin", big);
  const std::string dest = t.file("out/dest.bin", "old");
  t.file("out/dest.bin.part", "leftover of an interrupted copy");

  ASSERT_TRUE(copyFile(source, dest).has_value());
  EXPECT_EQ(t.read("out/dest.bin"), big);
  EXPECT_FALSE(fs::exists(dest + ".part"));

  auto missing = copyFile(t.path("nope.bin"), dest);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(t.read("out/dest.bin"), big);

  ASSERT_TRUE(copyFile(source, t.path("new/deeper/copy.bin")).has_value());
  EXPECT_EQ(t.read("new/deeper/copy.bin"), big);

  const std::vector<std::string> badNames = {"", "/tmp/x/.", "/",
#ifdef _WIN32  // roots in the system's own form
                                              "C:\\", "\\", "D:"
#endif
  };
  for (const std::string& bad : badNames) {
    SCOPED_TRACE(bad);
    auto r = copyIntoDir(bad, t.path("out"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), "invalid archive name");
  }
}

}  // namespace
}  // namespace mv::onesetupcache
