#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/service/downloader_service.h"
#include "support/fake_desktop.h"
#include "support/service_internals.h"

namespace mv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::FakeDesktop;
using Request = FakeDesktop::Request;

class DesktopOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mv::testing::PartsOf(svc).desktop = fake;
    dir = fs::temp_directory_path() / fs::path("mv-desktop-ops-" + std::to_string(::getpid()));
    fs::create_directories(dir / "sub");
    std::ofstream(dir / "sub" / "app.txt") << "x";
  }
  void TearDown() override { fs::remove_all(dir); }

  std::shared_ptr<FakeDesktop> fake = std::make_shared<FakeDesktop>();
  DownloaderService svc{"{}"};
  fs::path dir;
};

TEST_F(DesktopOpsTest, OpenURLHandsOverOnlyWebAddresses) {
  struct Case {
    const char* address;
    bool accepted;
    const char* handedOver;
  } cases[] = {
      {"https://example.invalid/docs/a?b=1&c=2", true, "https://example.invalid/docs/a?b=1&c=2"},
      {"HTTP://example.invalid/", true, "HTTP://example.invalid/"},
      {"  http://example.invalid/x  ", true, "http://example.invalid/x"},
      {"file:///etc/passwd", false, ""},
      {"javascript:alert(1)", false, ""},
      {"ftp://example.invalid/", false, ""},
      {"/usr/bin/xterm", false, ""},
      {"http:/missing-slash", false, ""},
      {"https://", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    auto before = fake->requests().size();
    auto r = svc.Call("OpenURL", json::array({c.address}));
    auto requests = fake->requests();
    if (c.accepted) {
      ASSERT_TRUE(r.has_value()) << r.error().Message();
      EXPECT_EQ(*r, json(nullptr));
      ASSERT_EQ(requests.size(), before + 1);
      EXPECT_EQ(requests.back(), (Request{"open-address", c.handedOver}));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), std::string("只能打开 http 或 https 网址：") + c.address);
      EXPECT_EQ(requests.size(), before);
    }
  }
}

TEST_F(DesktopOpsTest, BlankPathsOpenNothing) {
  for (const char* op : {"OpenFolder", "RevealPath"}) {
    for (const char* blank : {"", "   ", "\t\n"}) {
      SCOPED_TRACE(std::string(op) + " '" + blank + "'");
      auto r = svc.Call(op, json::array({blank}));
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().Message(), "路径为空");
    }
  }
  auto r = svc.RunFile("  ");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "路径为空");
  EXPECT_TRUE(fake->requests().empty());
}

TEST_F(DesktopOpsTest, RevealPathChoosesByWhatIsOnDisk) {
#ifdef _WIN32
  GTEST_SKIP() << "the expected requests are written with POSIX paths; Windows cleans them into its own form";
#endif
  const std::string sub = (dir / "sub").string();
  struct Case {
    const char* name;
    std::string path;
    Request expected;
  } cases[] = {
      {"existing file is selected", sub + "/app.txt", {"reveal-file", sub + "/app.txt"}},
      {"folder is opened", sub, {"open-folder", sub}},
      {"missing file opens its folder", sub + "/gone.txt", {"open-folder", sub}},
      {"path is trimmed and cleaned first", "  " + dir.string() + "//x/../sub/./app.txt/ ", {"reveal-file", sub + "/app.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = svc.Call("RevealPath", json::array({c.path}));
    ASSERT_TRUE(r.has_value()) << r.error().Message();
    ASSERT_FALSE(fake->requests().empty());
    EXPECT_EQ(fake->requests().back(), c.expected);
  }
}

TEST_F(DesktopOpsTest, OpenFolderPassesTheCleanedPath) {
  ASSERT_TRUE(svc.Call("OpenFolder", json::array({dir.string() + "/sub/../sub/"})).has_value());
  EXPECT_EQ(fake->requests(), (std::vector<Request>{{"open-folder", (dir / "sub").string()}}));
}

TEST_F(DesktopOpsTest, RunFileStartsInItsFolderThenHuntsItsWindow) {
  fake->startedPid = 777;
  const std::string program = (dir / "sub" / "app.txt").string();
  ASSERT_TRUE(svc.RunFile(dir.string() + "/./sub/app.txt").has_value());
  EXPECT_EQ(fake->requests(), (std::vector<Request>{{"start", program, (dir / "sub").string()},
                                                    {"hunt", program, "", 777}}));
}

TEST_F(DesktopOpsTest, FailuresOfTheDesktopComeBackAndStartNoHunt) {
  fake->failWith("start /x: No such file or directory");
  auto r = svc.RunFile("/x");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "start /x: No such file or directory");
  EXPECT_EQ(fake->requests().size(), 1u);  // the start only, no hunt

  auto open = svc.Call("OpenFolder", json::array({"/x"}));
  ASSERT_FALSE(open.has_value());
  EXPECT_EQ(open.error().Message(), "start /x: No such file or directory");
}

TEST(DesktopOpsDefault, ServiceCarriesARealHandoverFromTheStart) {
  DownloaderService svc("{}");
  EXPECT_NE(mv::testing::PartsOf(svc).desktop.get(), nullptr);
}

}  // namespace
}  // namespace mv
