// The Linux hand-over with real processes: small scripts of the test's own stand in for the
// started program and for the desktop opener, and report how they were started.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/desktop_handover.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Starts programs and opens addresses and folders through the hand-over, then judges the result by
// a report that a shell script writes about itself. The script serves both as the started program
// and as the opener. Its report has three fixed lines followed by one line per argument, so tests
// read the line count as an argument count. The tests wait for the report file to appear, which
// means an old one must be gone before the next start.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The report appears complete once the script has renamed it into place.
std::string waitForReport(const fs::path& p) {
  // Waits at most 200 times 25 ms, five seconds in all. If no report comes, the empty text splits
  // into no lines and the caller's size check fails.
  for (int i = 0; i < 200 && !fs::exists(p); ++i) std::this_thread::sleep_for(25ms);
  return fs::exists(p) ? readFile(p) : "";
}

// The final newline adds no empty entry: "a\nb\n" gives two lines and an empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream ss(text);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

void writeScript(const fs::path& p, const std::string& body) {
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // and no longer open for writing when it is run.
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

class DesktopHandoverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir = fs::temp_directory_path() / fs::path("mv-handover-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    report = dir / "report.txt";
    // Records its folder, its session, where its output goes and each argument on a line.
    writeScript(dir / "opener.sh",
                "{ pwd; cut -d' ' -f6 /proc/$$/stat; readlink /proc/$$/fd/2; for a in \"$@\"; do echo \"$a\"; done; } "
                "> '" + report.string() + ".tmp' && mv '" + report.string() + ".tmp' '" + report.string() + "'\n");
  }
  void TearDown() override { fs::remove_all(dir); }

  // The script takes the opener's place, and with the file manager's D-Bus route off, revealing a
  // file has to go through it as well.
  std::shared_ptr<DesktopHandover> withOpener() {
    return MakeDesktopHandover({.opener = {(dir / "opener.sh").string()}, .fileManagerDBus = false});
  }

  fs::path dir;
  fs::path report;
};

TEST_F(DesktopHandoverTest, StartedProgramRunsDetachedInItsOwnFolder) {
  const fs::path folder = dir / "产品 folder";
  fs::create_directories(folder);
  // The copy keeps the execute permission and still writes to the same report, whose full path is
  // part of the script's text.
  fs::copy_file(dir / "opener.sh", folder / "run me.sh");

  auto pid = MakeDesktopHandover()->StartProgram((folder / "run me.sh").string(), folder.string());
  ASSERT_TRUE(pid.has_value()) << pid.error().Message();
  EXPECT_GT(*pid, 0);

  auto got = lines(waitForReport(report));
  // Just the three fixed lines: the program was started without arguments.
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], folder.string());
  EXPECT_NE(got[1], std::to_string(::getsid(0))) << "the program must run in a session of its own";
  EXPECT_EQ(got[2], "/dev/null") << "our output must not be handed to the program";
  // The intermediate process was reaped and the program is not our child: nothing to wait for.
  int status = 0;
  // A child still running would give 0 here and a finished but unreaped one its process id. Only
  // -1 with ECHILD shows that there is no child at all.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(DesktopHandoverTest, StartFailuresAreReported) {
  auto desk = MakeDesktopHandover();
  auto missing = desk->StartProgram((dir / "missing").string(), dir.string());
  ASSERT_FALSE(missing.has_value());
  EXPECT_NE(missing.error().Message().find("文件或目录不存在"), std::string::npos) << missing.error().Message();

  // The program itself exists here, so the folder is the only reason left to fail.
  auto badFolder = desk->StartProgram((dir / "opener.sh").string(), (dir / "no-such-folder").string());
  ASSERT_FALSE(badFolder.has_value());
  EXPECT_NE(badFolder.error().Message().find("进入目录"), std::string::npos) << badFolder.error().Message();
  EXPECT_FALSE(fs::exists(report));
}

TEST_F(DesktopHandoverTest, OpenerGetsTheTargetAsOneUntouchedArgument) {
  // Holds a space, quotes and several forms of shell syntax. Had a shell evaluated the text, the
  // touch command would have left the file "pwned" behind.
  const std::string hostile = "https://example.invalid/a b?x=1&y=$(touch " + (dir / "pwned").string() + ");`id`'\"";
  ASSERT_TRUE(withOpener()->OpenAddress(hostile).has_value());
  auto got = lines(waitForReport(report));
  // Three fixed lines and one argument; an address split at its space would give five.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[3], hostile);
  EXPECT_FALSE(fs::exists(dir / "pwned"));
}

TEST_F(DesktopHandoverTest, FoldersAndFilesReachTheOpenerAsAbsolutePaths) {
  // A folder named like an option: passed as a bare "-n" it could be taken for a switch, while an
  // absolute path begins with a slash.
  fs::create_directories(dir / "-n");
  // A newly written file has no execute permission, which makes it a document to open rather than
  // a program to run.
  std::ofstream(dir / "-n" / "doc.txt") << "x";
  struct Case {
    const char* name;
    std::function<Result<void>(DesktopHandover&)> act;
    std::string expected;
  } cases[] = {
      {"folder", [&](DesktopHandover& d) { return d.OpenFolder((dir / "-n").string()); }, (dir / "-n").string()},
      {"revealed file without a file manager opens its folder",
       [&](DesktopHandover& d) { return d.RevealFile((dir / "-n" / "doc.txt").string()); }, (dir / "-n").string()},
      {"a document is opened, not executed",
       [&](DesktopHandover& d) {
         auto pid = d.StartProgram((dir / "-n" / "doc.txt").string(), (dir / "-n").string());
         return pid ? Result<void>() : Fail(pid.error());
       },
       (dir / "-n" / "doc.txt").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Otherwise the wait below would return at once with the previous case's report.
    fs::remove(report);
    auto desk = withOpener();
    ASSERT_TRUE(c.act(*desk).has_value());
    auto got = lines(waitForReport(report));
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[3], c.expected);
  }
}

TEST_F(DesktopHandoverTest, MissingFolderIsAnErrorAndOpensNothing) {
  auto r = withOpener()->OpenFolder((dir / "gone").string());
  ASSERT_FALSE(r.has_value());
  EXPECT_NE(r.error().Message().find("文件或目录不存在"), std::string::npos) << r.error().Message();
  // Gives an opener started by mistake time to write its report before the test checks that there
  // is none.
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(fs::exists(report));
}

}  // namespace
}  // namespace mv::platform
