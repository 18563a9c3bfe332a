// The disk image and signed IPA packages placed the way an installation places them: into
// every DeveloperDiskImage folder the service names, with each console's one-setup cache
// seeded in the home that the folder belongs to.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/archive/extract.h"
#include "core/devimage/onesetup_cache.h"
#include "core/service/downloader_service.h"
#include "support/archive_maker.h"
#include "unit/devimage/tree_fixture.h"
#include "support/service_internals.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using testing::EntriesOfTree;
using testing::SystemPathTree;
using testing::WriteTarXz;
using testing::WriteZip;

// A path in the form the service answers with: Windows' own separators there.
std::string Native(std::string path) { return fs::path(path).make_preferred().string(); }

TEST(DiskImageSeeding, EveryConsoleGetsItsImagesAndItsOwnCache) {
  SystemPathTree t;
  const std::string root = t.dir("root");
  t.file("root/IosConsole/next/relaydir/readme.txt");  // home one level below the console folder
  t.file("root/IosOfflineConsole/OfflineConsole.exe");
  t.file("src/16.4/DeveloperDiskImage.dmg", "dmg");
  t.file("src/16.4/DeveloperDiskImage.dmg.signature", "sig");
  t.file("ipa/Payload/App.app/Info.plist", "plist");
  const std::string diskImage = t.path("pkg/ios_disk_image-2.1.zip");
  const std::string signedIpa = t.path("pkg/offline-signed-ipa-5.tar.xz");
  fs::create_directories(t.path("pkg"));
  ASSERT_TRUE(WriteZip(diskImage, EntriesOfTree(t.path("src"), {"16.4"})));
  ASSERT_TRUE(WriteTarXz(signedIpa, EntriesOfTree(t.path("ipa"), {"Payload"})));

  DownloaderService svc("{}");
  mv::testing::PartsOf(svc).settings.SetRoot(root);
  auto dirs = mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr);
  ASSERT_TRUE(dirs.has_value()) << dirs.error().Message();
  ASSERT_EQ(*dirs, (std::vector<std::string>{Native(t.path("root/IosConsole/next/relaydir/config/DeveloperDiskImage")),
                                             Native(t.path("root/IosOfflineConsole/config/DeveloperDiskImage"))}));
  for (const std::string& dir : *dirs) {
    fs::create_directories(dir);
    ASSERT_TRUE(archives::ExtractWithProgress(diskImage, dir, nullptr).has_value());
    ASSERT_TRUE(onesetupcache::SeedDevImage(dir, diskImage, "2.1", "d41d8").has_value());
    EXPECT_TRUE(fs::is_regular_file(dir + "/16.4/DeveloperDiskImage.dmg"));
    EXPECT_TRUE(fs::is_regular_file(dir + "/.mv_onesetup_stamp"));
  }
  const std::vector<std::string> homes = mv::testing::InstallationOf(svc).iosConsoleHomes(nullptr);
  EXPECT_EQ(homes, (std::vector<std::string>{Native(t.path("root/IosConsole/next")), Native(t.path("root/IosOfflineConsole"))}));
  ASSERT_TRUE(onesetupcache::SeedSignedIpaMany(homes, signedIpa, "5", "").has_value());

  for (const std::string& home : homes) {
    SCOPED_TRACE(home);
    EXPECT_TRUE(fs::is_regular_file(home + "/cache/ios_disk_image/2.1/ios_disk_image-2.1.zip"));
    EXPECT_TRUE(fs::is_regular_file(home + "/cache/offline_signed_ipa/5/offline-signed-ipa-5.tar.xz"));
    EXPECT_TRUE(fs::is_regular_file(home + "/cache/offline_signed_ipa/5/extract/Payload/App.app/Info.plist"));
    EXPECT_TRUE(fs::is_regular_file(home + "/cache/offline_signed_ipa/5/.mv_onesetup_stamp"));
  }
  // Nothing was cached in the console folder above the nested home.
  EXPECT_FALSE(fs::exists(t.path("root/IosConsole/cache")));
}

}  // namespace
}  // namespace mv
