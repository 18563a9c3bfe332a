#include "core/devimage/console_homes.h"

#ifndef _WIN32
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>

#include "core/catalog/manifest.h"
#include "tree_fixture.h"

namespace mv::diskimagefolder {
namespace {

namespace fs = std::filesystem;
using mv::testing::SystemPathTree;
using pathrules::PathStyle;
using Paths = std::vector<std::string>;

TEST(SearchDeveloperDiskImageDirs, DepthLimitByteOrderAndNoLinks) {
  SystemPathTree t, outside;
  outside.dir("DeveloperDiskImage");
  t.dir("b/DeveloperDiskImage");
  // A found folder is not entered; a capital sorts first. Not "B": Windows folds it into "b".
  t.dir("Z/DeveloperDiskImage/x/DeveloperDiskImage");
  t.dir("a/1/2/3/4/DeveloperDiskImage");                // six levels below the root
  t.dir("a/1/2/3/4/5/DeveloperDiskImage");              // seven levels: never
  t.dir("c/developerdiskimage");                        // names compare exactly
  t.file("d/DeveloperDiskImage");                       // a file is no folder
  t.dir("工具/x/DeveloperDiskImage");                   // UTF-8 bytes sort after ASCII
  (void)t.folderLink("link", outside.path());
  t.dir("e");
  (void)t.folderLink("e/DeveloperDiskImage", outside.path("DeveloperDiskImage"));

  EXPECT_EQ(searchDeveloperDiskImageDirs(t.path(), kConsoleSearchDepth),
            (Paths{t.path("Z/DeveloperDiskImage"), t.path("a/1/2/3/4/DeveloperDiskImage"), t.path("b/DeveloperDiskImage"),
                   t.path("工具/x/DeveloperDiskImage")}));
  EXPECT_EQ(searchDeveloperDiskImageDirs(t.path(), kRootSearchDepth),
            (Paths{t.path("Z/DeveloperDiskImage"), t.path("b/DeveloperDiskImage"), t.path("工具/x/DeveloperDiskImage")}));
  EXPECT_EQ(searchDeveloperDiskImageDirs(t.path("missing"), 6), Paths{});
  // A root that is itself a disk image folder is the one result.
  EXPECT_EQ(searchDeveloperDiskImageDirs(t.path("b/DeveloperDiskImage"), 6), Paths{t.path("b/DeveloperDiskImage")});
}

#ifndef _WIN32
// Runs the search as an unprivileged user (root reads every folder) in a child process.
Paths searchAsUnprivileged(const std::string& root) {
  int fds[2];
  EXPECT_EQ(::pipe(fds), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(2);
    }
    std::string out;
    for (const std::string& p : searchDeveloperDiskImageDirs(root, 6)) out += p + "\n";
    ssize_t n = ::write(fds[1], out.data(), out.size());
    ::_exit(n == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Paths out;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    out.push_back(text.substr(start, end - start));
  return out;
}

#endif

TEST(SearchDeveloperDiskImageDirs, UnreadableFoldersArePassedOver) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and an unprivileged child made with fork()";
#else
  SystemPathTree t;
  fs::permissions(t.path(), fs::perms::all);  // reachable by the unprivileged searcher
  t.dir("a/DeveloperDiskImage");
  t.dir("m/DeveloperDiskImage");
  t.dir("z/DeveloperDiskImage");
  ::chmod(t.path("a").c_str(), 0);
  ::chmod(t.path("m/DeveloperDiskImage").c_str(), 0);  // found by its name, never entered

  EXPECT_EQ(searchAsUnprivileged(t.path()), (Paths{t.path("m/DeveloperDiskImage"), t.path("z/DeveloperDiskImage")}));
  ::chmod(t.path("a").c_str(), 0755);
  ::chmod(t.path("m/DeveloperDiskImage").c_str(), 0755);
#endif
}

TEST(ConsoleHome, MarkersDecide) {
  struct Case {
    const char* name;
    std::function<void(SystemPathTree&)> build;
    bool isHome;
  } cases[] = {
      {"empty folder", [](SystemPathTree&) {}, false},
      {"config folder", [](SystemPathTree& t) { t.dir("home/config"); }, true},
      {"relaydir folder", [](SystemPathTree& t) { t.dir("home/relaydir"); }, true},
      {"IosConsole.exe", [](SystemPathTree& t) { t.file("home/IosConsole.exe"); }, true},
      {"main.exe", [](SystemPathTree& t) { t.file("home/main.exe"); }, true},
      {"morvelant-ios.exe", [](SystemPathTree& t) { t.file("home/morvelant-ios.exe"); }, true},
#ifndef _WIN32  // Windows names ignore letter case: there this file is the program
      {"program name in other letter case", [](SystemPathTree& t) { t.file("home/IOSCONSOLE.EXE"); }, false},
#endif
      {"program name as a folder", [](SystemPathTree& t) { t.dir("home/main.exe"); }, false},
      {"config as a file", [](SystemPathTree& t) { t.file("home/config"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SystemPathTree t;
    t.dir("home");
    c.build(t);
    EXPECT_EQ(isIOSConsoleHome(t.path("home")), c.isHome);
  }
}

TEST(ConsoleHome, FoundInTheFolderOrOneLevelBelow) {
  SystemPathTree t;
  t.dir("self/config");
  t.dir("nested/zz/relaydir");
  t.dir("nested/next/relaydir");  // "next" < "zz": the first in byte order wins
  t.dir("deeper/a/b/config");     // two levels down: not looked at
  t.file("plain/readme.txt");
  t.dir("linked");
  (void)t.folderLink("linked/home", t.path("self"));

  EXPECT_EQ(findIOSConsoleHome(t.path("self")), t.path("self"));
  EXPECT_EQ(findIOSConsoleHome(t.path("nested")), t.path("nested/next"));
  EXPECT_EQ(findIOSConsoleHome(t.path("deeper")), t.path("deeper"));
  EXPECT_EQ(findIOSConsoleHome(t.path("plain")), t.path("plain"));
  EXPECT_EQ(findIOSConsoleHome(t.path("linked")), t.path("linked"));  // links are not entered
  EXPECT_EQ(findIOSConsoleHome(t.path("missing")), "");
  EXPECT_EQ(consoleHome(t.path("missing")), t.path("missing"));

  EXPECT_EQ(preferredCreateDeveloperDiskImageDir(t.path("nested/next")),
            t.path("nested/next/relaydir/config/DeveloperDiskImage"));
  EXPECT_EQ(preferredCreateDeveloperDiskImageDir(t.path("plain")), t.path("plain/config/DeveloperDiskImage"));
}

manifest::Manifest catalogueWithConsoleDir(const std::string& targetDir) {
  manifest::Manifest m;
  manifest::Component c;
  c.ID = "ios_console";
  c.TargetDir = targetDir;
  m.Components.push_back(c);
  return m;
}

TEST(PreviewDeveloperDiskImagePaths, FollowsTheCatalogueTargetDirInBothStyles) {
  const manifest::Manifest custom = catalogueWithConsoleDir("Tools/IosConsole");
  const manifest::Manifest blank = catalogueWithConsoleDir("  ");
  const manifest::Manifest escaping = catalogueWithConsoleDir("../../home/user/.config");
  const manifest::Manifest rootItself = catalogueWithConsoleDir("Tools/..");
  struct Case {
    const char* name;
    PathStyle style;
    const char* root;
    const manifest::Manifest* catalogue;
    Paths expected;
  } cases[] = {
      {"windows, no catalogue", PathStyle::Windows, "D:\\R", nullptr,
       {"D:\\R\\IosConsole\\relaydir\\config\\DeveloperDiskImage", "D:\\R\\IosConsole\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\relaydir\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\config\\DeveloperDiskImage"}},
      {"windows, target_dir with slashes", PathStyle::Windows, "D:\\R", &custom,
       {"D:\\R\\Tools\\IosConsole\\relaydir\\config\\DeveloperDiskImage",
        "D:\\R\\Tools\\IosConsole\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\relaydir\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\config\\DeveloperDiskImage"}},
      {"windows, target_dir leaving the root is not followed", PathStyle::Windows, "D:\\R", &escaping,
       {"D:\\R\\IosConsole\\relaydir\\config\\DeveloperDiskImage", "D:\\R\\IosConsole\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\relaydir\\config\\DeveloperDiskImage",
        "D:\\R\\IosOfflineConsole\\config\\DeveloperDiskImage"}},
      {"posix, blank target_dir keeps the default", PathStyle::Posix, "/srv/r/", &blank,
       {"/srv/r/IosConsole/relaydir/config/DeveloperDiskImage", "/srv/r/IosConsole/config/DeveloperDiskImage",
        "/srv/r/IosOfflineConsole/relaydir/config/DeveloperDiskImage",
        "/srv/r/IosOfflineConsole/config/DeveloperDiskImage"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(previewDeveloperDiskImagePaths(c.root, c.catalogue, c.style), c.expected);
  }
  EXPECT_EQ(consoleFolder(kConsoleTable[0], "/srv/r", &escaping, PathStyle::Posix), "/srv/r/IosConsole");
  EXPECT_EQ(consoleFolder(kConsoleTable[0], "D:\\R", &rootItself, PathStyle::Windows), "D:\\R\\IosConsole");
}

TEST(AppendUniquePath, ComparesCleanedFormsExactly) {
  Paths list = appendUniquePath({}, "D:\\X\\DeveloperDiskImage", PathStyle::Windows);
  list = appendUniquePath(list, "D:/X//DeveloperDiskImage\\", PathStyle::Windows);
  EXPECT_EQ(list, Paths{"D:\\X\\DeveloperDiskImage"});
  list = appendUniquePath(list, "d:\\x\\developerdiskimage", PathStyle::Windows);
  EXPECT_EQ(list, (Paths{"D:\\X\\DeveloperDiskImage", "d:\\x\\developerdiskimage"}));

  EXPECT_EQ(appendUniquePath({"/a/b/"}, "/a/./b"), Paths{"/a/b/"});
  EXPECT_EQ(appendUniquePath({"/a/b"}, "/a/B"), (Paths{"/a/b", testing::SystemPath("/a/B")}));
}

}  // namespace
}  // namespace mv::diskimagefolder
