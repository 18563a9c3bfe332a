/*
 * Tests the install root through DownloaderService, both by method name with JSON arguments and by
 * direct calls. Validating a root returns a verdict and the cleaned path and leaves the disk
 * alone. Setting one checks the rules, creates the folder, stores the cleaned path and then opens
 * a log in Downloader/logs below it; that order decides what remains after a failure. The last
 * tests cover who owns the folders and who may write to them, where POSIX permissions apply.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <thread>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "support/fake_shell.h"
#include "unit/install/temp_tree.h"
#include "core/install/example_root.h"

namespace fs = std::filesystem;

namespace mv {
namespace {

using nlohmann::json;
using testing::TempTree;

// The root the messages propose instead.
#ifdef _WIN32
const std::string kExampleRoot = "D:\\Morvelant";
#else
// No shell is involved in these calls, so the service has to expand the "~" itself.
const std::string kExampleRoot = "~/Morvelant";
#endif

class InstallRootService : public ::testing::Test {
 protected:
  TempTree t;
  // Declared before svc, so the home folder is already redirected when the service is constructed.
  testing::ScopedHome home{t.dir("home")};
  DownloaderService svc{"{}"};

  std::vector<std::string> logFiles(const std::string& root) {
    std::vector<std::string> files;
    std::error_code ec;
    // With the error code, a log folder that does not exist gives an empty list instead of an
    // exception.
    for (const auto& e : fs::directory_iterator(root + "/Downloader/logs", ec)) files.push_back(e.path().string());
    return files;
  }
};

TEST_F(InstallRootService, ValidateReportsOkMessageAndCleanedPath) {
  using testing::SystemPath;
  // The blanks around the path, the doubled slash and the final slash all go before the rules are
  // applied, leaving /opt/Morvelant.
  EXPECT_EQ(*svc.Call("ValidateInstallRoot", json::array({" /opt//Morvelant/ "})),
            (json{{"ok", true}, {"message", "路径可用（仅英文、数字、下划线、短横线与点）"}, {"path", SystemPath("/opt/Morvelant")}}));
  // A refused path is still returned in its cleaned form, next to the reason.
  EXPECT_EQ(*svc.Call("ValidateInstallRoot", json::array({"/opt/工具"})),
            (json{{"ok", false},
                  {"message", "安装目录不能包含中文或非英文字符，请改用英文路径（如 " + kExampleRoot + "）"},
                  {"path", SystemPath("/opt/工具")}}));
  // An empty text cleans to ".", the usual short form of an empty path.
  EXPECT_EQ((*svc.Call("ValidateInstallRoot", json::array({""})))["path"], ".");
  EXPECT_FALSE(fs::exists("/opt/Morvelant"));
}

TEST_F(InstallRootService, SetCreatesTheFolderStoresTheCleanedRootAndOpensANewLog) {
  EXPECT_EQ(*svc.Call("GetInstallRoot", json::array()), "");
#ifdef _WIN32  // the drive walk's pick, whichever drives this machine has
  EXPECT_TRUE(svc.Call("DefaultInstallRoot", json::array())->get<std::string>().ends_with(":\\Morvelant"));
#else
  EXPECT_EQ(*svc.Call("DefaultInstallRoot", json::array()), t.path("home/Morvelant"));
#endif

  const std::string root = t.path("a/b/Morvelant");
  // The parents a and b are missing too and have to be created. The untidy spelling must come back
  // as the plain root compared below.
  ASSERT_TRUE(svc.Call("SetInstallRoot", json::array({"  " + t.path("a//b/./Morvelant/") + " "})));
  EXPECT_EQ(*svc.Call("GetInstallRoot", json::array()), root);
  EXPECT_TRUE(fs::is_directory(root));
  EXPECT_EQ(applog::Dir(), root + "/Downloader/logs");
  auto first = logFiles(root);
  ASSERT_EQ(first.size(), 1u);
  const std::string text = testing::readFile(first[0]).value_or("");
  EXPECT_NE(text.find("[INFO] install root = " + root + "\n"), std::string::npos) << text;

  // The same root again a second later starts a second log file.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(svc.SetInstallRoot(root));
  EXPECT_EQ(logFiles(root).size(), 2u);
}

TEST_F(InstallRootService, RefusalsLeaveTheStoredRootAlone) {
  const std::string root = t.path("good");
  ASSERT_TRUE(svc.SetInstallRoot(root));

  // The blank is inside the path, so trimming does not remove it and the rule has to refuse it.
  auto blank = svc.Call("SetInstallRoot", json::array({t.path("my tools")}));
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().Message(), "安装目录不能包含空格，请改用英文路径（如 " + kExampleRoot + "）");

  t.file("blocker");
  // No folder can be created below a plain file, so this path passes the spelling rules and fails
  // at the disk.
  auto uncreatable = svc.SetInstallRoot(t.path("blocker/sub"));
  ASSERT_FALSE(uncreatable);
  EXPECT_TRUE(uncreatable.error().Message().starts_with("无法创建安装目录："));
  EXPECT_TRUE(uncreatable.error().Message().ends_with("（请换有权限的英文路径，如 " + kExampleRoot + "）"));
  ASSERT_NE(uncreatable.error().Cause(), nullptr);
  // Checked after both refusals: the root is replaced only once its folder could be created.
  EXPECT_EQ(svc.GetInstallRoot(), root);
}

// Each example root a refusal shows is typed back as it stands, and accepted: on Linux "~/"
// stands for the home folder, written out before the rules and in every answer.
TEST_F(InstallRootService, EveryExampleAMessageShowsIsAccepted) {
  t.file("blocker");
  // One message from each source of an example: the rule on blanks, the rule on characters and the
  // failed creation of a folder.
  std::vector<std::string> messages = {
      (*svc.Call("ValidateInstallRoot", json::array({t.path("my tools")})))["message"].get<std::string>(),
      (*svc.Call("ValidateInstallRoot", json::array({t.path("工具")})))["message"].get<std::string>(),
      svc.SetInstallRoot(t.path("blocker/sub")).error().Message(),
  };
  std::vector<std::string> examples;
  for (const std::string& m : messages) {
    // Cuts the example out of the message. "如" takes three bytes in UTF-8 and the blank one, hence
    // the 4, and the closing full-width bracket ends it: "如 ~/Morvelant）" gives "~/Morvelant".
    // Searching from the back skips any earlier use of the character.
    const size_t at = m.rfind("如 ");
    ASSERT_NE(at, std::string::npos) << m;
    const size_t end = m.find("）", at);
    ASSERT_NE(end, std::string::npos) << m;
    examples.push_back(m.substr(at + 4, end - at - 4));
  }
  examples.push_back(ExampleRoot());
  for (const std::string& example : examples) {
    SCOPED_TRACE(example);
    EXPECT_EQ(example, kExampleRoot);
    auto report = *svc.Call("ValidateInstallRoot", json::array({example}));
    EXPECT_EQ(report["ok"], true) << report.dump();
#ifndef _WIN32  // D:\Morvelant is not created on the test machine
    // The fixture's home folder takes the place of "~", and this expanded form is what the service
    // reports, stores and creates.
    const std::string expanded = t.path("home/Morvelant");
    EXPECT_EQ(report["path"], expanded);
    ASSERT_TRUE(svc.Call("SetInstallRoot", json::array({example}))) << example;
    EXPECT_EQ(svc.GetInstallRoot(), expanded);
    EXPECT_TRUE(fs::is_directory(expanded));
    // A catalogue with one component gives the preview a target_dir to join, so the expected path
    // is the expanded root followed by /Tools/T.
    ASSERT_TRUE(svc.Call("LoadManifestFromFile", json::array({t.file("m.json", R"({"manifest_version":1,"components":[
        {"id":"tool","name":"T","category":"tool","version":"1","url":"https://x.invalid/t.zip","target_dir":"Tools/T",
         "platforms":["linux-x64","windows-x64"]}],"suites":[]})")})));
    EXPECT_EQ(*svc.Call("PreviewInstallPaths", json::array({example, json::array({"tool"})})),
              json::array({expanded + "/Tools/T"}));
#endif
  }
}

// The root is stored before the log is started. An error from SetInstallRoot therefore does not
// prove that the old root is still in force: it is after a refused path, but not after a log
// failure like this one.
TEST_F(InstallRootService, ALogThatCannotStartStillStoresTheRoot) {
  t.file("nolog/Downloader", "a file where the log folder goes");
  auto result = svc.SetInstallRoot(t.path("nolog"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().Message().starts_with("无法创建日志目录："));
  EXPECT_EQ(svc.GetInstallRoot(), t.path("nolog"));
}

TEST_F(InstallRootService, SelectInstallDirectoryThroughTheFolderDialog) {
  // The dialog needs the application object, which attachRuntime supplies; until then the call
  // fails with a message instead of opening anything.
  auto notReady = svc.Call("SelectInstallDirectory", json::array({""}));
  ASSERT_FALSE(notReady);
  EXPECT_EQ(notReady.error().Message(), "应用未就绪");

  auto app = std::make_shared<testing::FakeShellApp>();
  svc.attachRuntime(app, nullptr, nullptr, std::make_shared<std::atomic<bool>>(false));
  t.dir("start");
  const std::string chosen = t.path("chosen");
  // The chosen folder does not exist yet and ends in a slash. The answer is cleaned and stored
  // like a typed root.
  app->AnswerChooseFolder(chosen + "/");
  EXPECT_EQ(*svc.Call("SelectInstallDirectory", json::array({t.path("start/not/yet")})), chosen);
  EXPECT_EQ(svc.GetInstallRoot(), chosen);
  ASSERT_EQ(app->ChooseFolderRequests().size(), 1u);
  EXPECT_EQ(app->ChooseFolderRequests()[0].title, "选择安装目录");
  // "not" and "yet" are missing, so the dialog opens at start, the nearest folder that exists.
  EXPECT_EQ(app->ChooseFolderRequests()[0].defaultDirectory, t.path("start"));

  // Cancelling keeps the root; an empty start opens at the stored root.
  app->AnswerChooseFolder(std::string("  "));
  // A blank answer from the dialog means cancelled. It is returned as an empty text and not as an
  // error, so callers have to check for that.
  EXPECT_EQ(*svc.Call("SelectInstallDirectory", json::array({""})), "");
  EXPECT_EQ(app->ChooseFolderRequests()[1].defaultDirectory, chosen);
  EXPECT_EQ(svc.GetInstallRoot(), chosen);

  // A chosen folder that breaks the rules comes back as the rule's error.
  app->AnswerChooseFolder(t.path("有中文"));
  auto refused = svc.SelectInstallDirectory("");
  ASSERT_FALSE(refused);
  EXPECT_EQ(svc.GetInstallRoot(), chosen);
  // An error from the dialog itself is passed on with its message unchanged.
  app->AnswerChooseFolder(Result<std::string>(std::unexpected(Error("dialog failed"))));
  EXPECT_EQ(svc.SelectInstallDirectory("").error().Message(), "dialog failed");
}

TEST_F(InstallRootService, ReadersSeeWholeRootsWhileTheRootChanges) {
  const std::string a = t.path("rootA"), b = t.path("rootB");
  ASSERT_TRUE(svc.SetInstallRoot(a));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop) {
      const std::string seen = svc.GetInstallRoot();
      // A read that overlapped a change without a lock could show a mixture of both paths. A
      // failed ASSERT here leaves just the lambda, so the thread still ends and can be joined.
      ASSERT_TRUE(seen == a || seen == b) << seen;
    }
  });
  // Starts with b, as a is already stored, and then alternates, so each of the 20 calls really
  // changes the root.
  for (int i = 0; i < 20; i++) ASSERT_TRUE(svc.SetInstallRoot(i % 2 ? a : b));
  // Has to come before the join, because the reader loops until it sees the flag.
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

// A root that another user owns or may write to lets that user plant links or swap a checked
// package; such roots are refused before anything is created in them.
TEST(InstallRootOwnership, RootsOthersCouldChangeAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX owners and permission bits; Windows roots count as the user's own";
#else
  constexpr uid_t kNobody = 65534;
  TempTree t;
  testing::ScopedEnv home{"HOME", t.dir("home").c_str()};
  // The mode is set explicitly afterwards, so the umask has no say in it. Giving a folder to
  // another user needs root rights, so these cases expect to run as root, and the default owner 0
  // is then the user's own.
  auto folder = [&](const std::string& rel, unsigned mode, uid_t owner = 0) {
    std::string p = t.dir(rel);
    fs::permissions(p, fs::perms(mode));
    EXPECT_EQ(::chown(p.c_str(), owner, owner), 0);
    return p;
  };
  // With 0755 nobody but the owner can write, so the refusal can only come from the ownership.
  const std::string theirs = folder("theirs", 0755, kNobody);
  const std::string groupWritable = folder("group", 0775);
  const std::string openParent = folder("open", 0777);
  const std::string foreignParent = folder("foreign", 0755, kNobody);
  // This folder is fine in itself, yet the owner of the parent could rename it and put another in
  // its place. That is why the folders above a root are checked too.
  folder("foreign/Morvelant", 0755);
  // The sticky bit lets users remove or rename just their own entries in a shared folder, so a
  // root below it cannot be swapped by others, although everyone may write there.
  folder("shared", 01777);
  folder("home", 0777);  // the home itself is not looked at
  // The program's own folders in a root of the user's: the lock, the packages and the logs.
  const std::string openOwn = folder("own-open/Downloader", 0777);
  // The call above made own-open along the way with whatever mode the umask gave. Fixing it at
  // 0755 leaves Downloader as the one folder to object to.
  fs::permissions(t.path("own-open"), fs::perms(0755));
  // In 0757 the group may not write but others may, so this case depends on the bit for others
  // alone.
  const std::string openCache = folder("cache-open/Downloader/cache", 0757);
  fs::permissions(t.path("cache-open"), fs::perms(0755));
  fs::permissions(t.path("cache-open/Downloader"), fs::perms(0755));
  const std::string owned = "属于其他用户，其他用户可借此篡改安装内容；请换一个属于自己的文件夹";
  const std::string writable = "允许其他用户写入，其他用户可借此篡改安装内容；请换一个只有自己能写入的文件夹";
  // The expected message names the folder at fault, which is not always the chosen root: for
  // open/Morvelant it is open, and for cache-open it is Downloader/cache.
  struct Case {
    const char* name;
    std::string root;
    std::string error;  // "" when accepted
  } cases[] = {
      {"a root of another user", theirs, "安装目录不安全：" + theirs + " " + owned},
      {"a group-writable root", groupWritable, "安装目录不安全：" + groupWritable + " " + writable},
      {"below a folder all may write", openParent + "/Morvelant", "安装目录不安全：" + openParent + " " + writable},
      {"below another user's folder", foreignParent + "/Morvelant", "安装目录不安全：" + foreignParent + " " + owned},
      {"below a sticky shared folder", t.path("shared/Morvelant"), ""},
      {"inside the home", t.path("home/Morvelant"), ""},
      {"its Downloader folder all may write", t.path("own-open"), "安装目录不安全：" + openOwn + " " + writable},
      {"its cache others may write", t.path("cache-open"), "安装目录不安全：" + openCache + " " + writable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service for each case starts with no stored root, which the check for an empty one
    // after a refusal relies on.
    DownloaderService svc{"{}"};
    auto r = svc.SetInstallRoot(c.root);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << r.error().Message();
      EXPECT_EQ(svc.GetInstallRoot(), c.root);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.error);
      EXPECT_EQ(svc.GetInstallRoot(), "");
      // The check has to run before the log is opened, or a refused root would be left with new
      // folders in it.
      EXPECT_FALSE(fs::exists(c.root + "/Downloader/logs")) << "nothing created in a refused root";
    }
  }
#endif
}

// The first run makes the root and the folders in it; the next start checks that same root.
// Whatever the umask, what the program made must pass that check (0755 or stricter).
TEST(InstallRootOwnership, ARootMadeUnderAnyUmaskIsAcceptedAtTheNextStart) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits";
#else
  TempTree t;
  testing::ScopedEnv home{"HOME", t.dir("home").c_str()};
  fs::permissions(t.path("home"), fs::perms(0755));
  // Folders requested with 0777 would come out as 0777 under umask 000 and as 0775 under 002, and
  // the next start would refuse both. Under 022 they would be 0755 without any further care.
  for (const mode_t mask : {mode_t(000), mode_t(002), mode_t(022)}) {
    SCOPED_TRACE(fmt::format("umask {:03o}", mask));
    // Each mask gets its own path, such as home/u002/made/Morvelant, so the service really creates
    // the folders every time, including the parent "made".
    const std::string root = t.path(fmt::format("home/u{:03o}/made/Morvelant", mask));
    // The umask belongs to the whole process, so the old value is kept and put back right after
    // the first service is done. Inside that block EXPECT is used and not ASSERT, because an early
    // return would leave the changed mask to later tests.
    const mode_t before = ::umask(mask);
    {
      DownloaderService first{"{}"};
      auto made = first.SetInstallRoot(root);
      EXPECT_TRUE(made) << made.error().Message();
    }
    ::umask(before);
    for (const std::string& folder : {root, root + "/Downloader", root + "/Downloader/logs",
                                      t.path(fmt::format("home/u{:03o}/made", mask))}) {
      struct stat st {};
      ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
      // The mask 07777 covers the set-id and sticky bits as well, so the mode has to be exactly
      // 0755 with none of them set.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << folder;
    }
    // A second service stands for the next start: it knows nothing of the first and finds the
    // folders already there, so they go through the ownership and permission check.
    DownloaderService next{"{}"};
    auto again = next.SetInstallRoot(root);
    EXPECT_TRUE(again) << again.error().Message();
  }
#endif
}

}  // namespace
}  // namespace mv
