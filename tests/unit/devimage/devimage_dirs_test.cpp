// The service's DeveloperDiskImage folders on fixture install roots with iOS console folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "tree_fixture.h"
#include "support/service_internals.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::SystemPathTree;
using Paths = std::vector<std::string>;

constexpr const char* kNothingFound =
    "未找到 DeveloperDiskImage。可点「查找」扫描安装目录，或「手动选择」该文件夹；也可先安装 iOS USB / 脱机无线中控";
constexpr const char* kScanFoundNothing = "安装目录下未找到名为 DeveloperDiskImage 的文件夹";

class DevImageDirsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = t.dir("root");
    setRoot(root);
    // A loaded catalogue, so that the scan never goes looking for the default one.
    mv::testing::PartsOf(svc).catalogue.Store(manifest::Manifest{}, "test");
  }
  void setRoot(const std::string& r) {
    mv::testing::PartsOf(svc).settings.SetRoot(r);
  }
  Paths remembered() {
    return mv::testing::PartsOf(svc).settings.DiskImageFolders();
  }
  Result<Paths> locate() {
    auto r = svc.Call("LocateDeveloperDiskImageDirs", json::array());
    if (!r) return Fail(r.error());
    return r->get<Paths>();
  }
  std::string p(const std::string& rel) const { return t.path("root/" + rel); }

  SystemPathTree t;
  std::string root;
  DownloaderService svc{"{}"};
};

TEST_F(DevImageDirsTest, WithoutRoot) {
  setRoot("");
  auto dirs = mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr);
  ASSERT_FALSE(dirs.has_value());
  EXPECT_EQ(dirs.error().Message(), "请先设置安装目录");
  auto scan = locate();
  ASSERT_FALSE(scan.has_value());
  EXPECT_EQ(scan.error().Message(), "请先设置安装目录");
  EXPECT_TRUE(mv::testing::InstallationOf(svc).iosConsoleHomes(nullptr).empty());
}

TEST_F(DevImageDirsTest, KnownLocationIsReturnedOnce) {
  t.dir("root/IosConsole/relaydir/config/DeveloperDiskImage");
  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr), (Paths{p("IosConsole/relaydir/config/DeveloperDiskImage")}));
  EXPECT_EQ(locate(), (Paths{p("IosConsole/relaydir/config/DeveloperDiskImage")}));
  EXPECT_EQ(mv::testing::InstallationOf(svc).iosConsoleHomes(nullptr), (Paths{p("IosConsole")}));
}

TEST_F(DevImageDirsTest, InstalledConsoleWithoutFolderGetsOneProposed) {
  struct Case {
    const char* name;
    std::vector<std::string> files, dirs;
    std::string proposed, home;
  } cases[] = {
      {"program only", {"IosConsole/IosConsole.exe"}, {}, "IosConsole/config/DeveloperDiskImage", "IosConsole"},
      {"home one level down", {}, {"IosConsole/next/relaydir"}, "IosConsole/next/relaydir/config/DeveloperDiskImage",
       "IosConsole/next"},
      {"offline console", {"IosOfflineConsole/main.exe"}, {}, "IosOfflineConsole/config/DeveloperDiskImage",
       "IosOfflineConsole"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemPathTree local;
    setRoot(local.dir("root"));
    for (const auto& f : c.files) local.file("root/" + f);
    for (const auto& d : c.dirs) local.dir("root/" + d);
    EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr), Paths{local.path("root/" + c.proposed)});
    EXPECT_FALSE(fs::exists(local.path("root/" + c.proposed))) << "nothing is created here";
    EXPECT_EQ(mv::testing::InstallationOf(svc).iosConsoleHomes(nullptr), Paths{local.path("root/" + c.home)});
    auto scan = locate();
    ASSERT_FALSE(scan.has_value());
    EXPECT_EQ(scan.error().Message(), kScanFoundNothing);
  }
}

TEST_F(DevImageDirsTest, OrderRememberedThenConsolesThenRoot) {
  const std::string elsewhere = t.dir("elsewhere/DeveloperDiskImage");
  t.dir("root/IosConsole/deep/a/DeveloperDiskImage");
  t.dir("root/IosOfflineConsole/config/DeveloperDiskImage");
  t.dir("root/Other/DeveloperDiskImage");
  ASSERT_TRUE(svc.Call("RememberDeveloperDiskImageDir", json::array({elsewhere})).has_value());

  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr),
            (Paths{elsewhere, p("IosConsole/deep/a/DeveloperDiskImage"), p("IosOfflineConsole/config/DeveloperDiskImage")}));
  // The scan ignores remembered folders and always walks the whole root.
  EXPECT_EQ(locate(), (Paths{p("IosConsole/deep/a/DeveloperDiskImage"), p("IosOfflineConsole/config/DeveloperDiskImage"),
                             p("Other/DeveloperDiskImage")}));
  EXPECT_EQ(mv::testing::InstallationOf(svc).iosConsoleHomes(nullptr), (Paths{p("IosConsole"), p("IosOfflineConsole")}));

  fs::remove(elsewhere);  // a remembered folder that vanished is passed over
  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr),
            (Paths{p("IosConsole/deep/a/DeveloperDiskImage"), p("IosOfflineConsole/config/DeveloperDiskImage")}));
}

TEST_F(DevImageDirsTest, RootWalkOnlyWithoutConsolesAndErrorWhenEmpty) {
  auto none = mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().Message(), kNothingFound);

  t.dir("root/a/b/c/d/e/DeveloperDiskImage");  // six levels below the root: too deep
  t.dir("root/Other/x/DeveloperDiskImage");
  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr), Paths{p("Other/x/DeveloperDiskImage")});
}

TEST_F(DevImageDirsTest, CatalogueTargetDirMovesTheConsole) {
  manifest::Manifest m;
  manifest::Component c;
  c.ID = "ios_console";
  c.TargetDir = "Tools/IosConsole";
  m.Components.push_back(c);
  t.dir("root/Tools/IosConsole/relaydir");
  t.dir("root/IosConsole");  // the default folder, not used when the catalogue moves it

  EXPECT_EQ(mv::testing::InstallationOf(svc).iosConsoleHomes(&m), Paths{p("Tools/IosConsole")});
  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(&m), Paths{p("Tools/IosConsole/relaydir/config/DeveloperDiskImage")});
  EXPECT_EQ(mv::testing::InstallationOf(svc).developerDiskImageDirs(nullptr), Paths{p("IosConsole/config/DeveloperDiskImage")});
}

TEST_F(DevImageDirsTest, RememberKeepsOneEntryPerCleanedPath) {
  const std::string dir = t.dir("x/DeveloperDiskImage");
  for (const std::string& form : {dir, " " + dir + "/ ", dir + "/../DeveloperDiskImage"})
    ASSERT_TRUE(svc.RememberDeveloperDiskImageDir(form).has_value()) << form;
  EXPECT_EQ(remembered(), Paths{dir});

  struct Case {
    std::string arg, message;
  } errors[] = {{"   ", "路径为空"}, {t.path("x//missing/"), "目录不存在：" + t.path("x/missing")}};
  for (const Case& c : errors) {
    SCOPED_TRACE(c.arg);
    auto r = svc.Call("RememberDeveloperDiskImageDir", json::array({c.arg}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
  }
  EXPECT_EQ(remembered(), Paths{dir});
}

TEST_F(DevImageDirsTest, SelectThroughTheFolderDialog) {
  auto noShell = svc.Call("SelectDeveloperDiskImageDirectory", json::array());
  ASSERT_FALSE(noShell.has_value());
  EXPECT_EQ(noShell.error().Message(), "应用未就绪");

  testing::FakeShell shell;
  shell.AttachTo(svc);
  t.dir("x/DeveloperDiskImage");
  t.dir("y");
  shell.app->AnswerChooseFolder(t.path("x"));
  shell.app->AnswerChooseFolder(t.path("y"));
  shell.app->AnswerChooseFolder(t.path("other/developerdiskimage/"));
  shell.app->AnswerChooseFolder("  ");
  shell.app->AnswerChooseFolder(Fail("dialog broke"));

  auto select = [&] { return svc.Call("SelectDeveloperDiskImageDirectory", json::array()); };
  EXPECT_EQ(select(), json(t.path("x/DeveloperDiskImage")));
  auto wrong = select();
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().Message(), "请选择名为 DeveloperDiskImage 的文件夹（或包含该文件夹的上级目录）");
  EXPECT_EQ(select(), json(t.path("other/developerdiskimage")));  // the dialog accepts any letter case
  EXPECT_EQ(select(), json(""));
  auto broken = select();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().Message(), "dialog broke");

  EXPECT_EQ(remembered(), (Paths{t.path("x/DeveloperDiskImage"), t.path("other/developerdiskimage")}));
  auto requests = shell.app->ChooseFolderRequests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].title, "选择 DeveloperDiskImage 文件夹");
  EXPECT_EQ(requests[0].defaultDirectory, root);
}

}  // namespace
}  // namespace mv
