/*
 * Runs the process-wide log against real files in a temporary folder and reads them back from
 * disk. Init picks the file, Infof and Errorf append to it, and Dir tells which folder is in use.
 * The tests build on that order: a line written before Init is lost, a later Init moves writing to
 * a new file, and a failed one leaves the current file in use.
 */
#include "core/log/applog.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/scoped_env.h"
#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace mv::applog {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as they are on disk, so a stray "\r\n" would show on Windows.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// directory_iterator gives no fixed order. Log names are timestamps, so sorting also puts the
// oldest file first.
std::vector<fs::path> logFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class AppLog : public ::testing::Test {
 protected:
  // Must stay declared before tmp, whose initializer reads it.
  mv::testing::TempDir dir_;
  // Joined as text, so that the log's own "/" joins and these compare alike on Windows too.
  std::string tmp = dir_.path();
};

// Each test runs in its own process (CTest runs the cases one by one), so the log starts closed.
TEST_F(AppLog, LinesBeforeInitAreDroppedAndInitStartsWithItsOwnLine) {
  EXPECT_EQ(Dir(), "");
  Errorf("remote manifest {}: {}; fallback embedded", "https://x/manifest.json", "boom");
#ifndef _WIN32
  ::umask(022);
#endif
  ASSERT_TRUE(Init(tmp + "/root").has_value());
  const std::string dir = tmp + "/root/Downloader/logs";
  EXPECT_EQ(Dir(), dir);
  Infof("install root = {}", "/r");
  Errorf("multi {}", "line one\nline two");

  auto files = logFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}-\d{6}\.log)")));
#ifndef _WIN32  // permission bits are Unix-only
  // The umask of 022 set above makes the expected 0644 independent of the environment the test is
  // started from.
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
#endif

  std::string text = readFile(files[0]);
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))";
  // The second line of the multi-line message carries no stamp of its own: the newline is written
  // through unchanged.
  std::regex expected(stamp + R"( \[INFO\] log started: )" + files[0].generic_string() + "\n" + stamp +
                      R"( \[INFO\] install root = /r\n)" + stamp + R"( \[ERROR\] multi line one\nline two\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("fallback embedded")));
}

TEST_F(AppLog, TimestampIsRfc3339WithTheLocalZone) {
  // POSIX zone strings count westward, so "CST-8" lies 8 hours east: 02:30:05 becomes
  // 10:30:05+08:00. "NST+3:30" goes back to 23:00:05 on the day before.
  struct Case {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"UTC0", "2026-08-15T02:30:05Z"},
      {"CST-8", "2026-08-15T10:30:05+08:00"},
      {"NST+3:30", "2026-08-14T23:00:05-03:30"},
  };
  const time_t t = 1786761005;  // 2026-08-15T02:30:05Z
  {
    mv::testing::ScopedEnv savedTZ("TZ", std::getenv("TZ"));
    for (const Case& c : cases) {
      SCOPED_TRACE(c.tz);
      mv::testing::SetEnv("TZ", c.tz);
      // Changing the variable is not enough; tzset makes the C library read it again.
      tzset();
      EXPECT_EQ(FormatTimestamp(t), c.expected);
    }
  }
  // Runs after savedTZ has left its scope, so the last case's zone does not linger in the C
  // library.
  tzset();
}

TEST_F(AppLog, EachInitInANewSecondStartsANewFileAndAFailedInitKeepsTheOld) {
  ASSERT_TRUE(Init(tmp + "/a").has_value());
  std::string first = Dir();
  // File names resolve to one second, so waiting 1.1 s guarantees a different name.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(Init(tmp + "/a").has_value());
  auto files = logFiles(first);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_THAT(readFile(f), ::testing::HasSubstr("[INFO] log started: " + f.generic_string()));

  // A root below a plain file cannot hold the log folder.
  std::ofstream(tmp + "/file") << "x";
  auto failed = Init(tmp + "/file/root");
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Message(), ::testing::HasSubstr("不是目录"));
  EXPECT_EQ(Dir(), first);
  Infof("after failure");
  EXPECT_THAT(readFile(files[1]), ::testing::HasSubstr("[INFO] after failure\n"));
  EXPECT_THAT(readFile(files[0]), ::testing::Not(::testing::HasSubstr("after failure")));
}

TEST_F(AppLog, ConcurrentWritersNeverInterleaveWithinALine) {
  ASSERT_TRUE(Init(tmp).has_value());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([w] {
      // Each writer repeats its own letter, which exposes bytes mixed in from another thread's
      // line.
      for (int i = 0; i < 200; ++i) Infof("writer {} line {} {}", w, i, std::string(100, 'a' + w));
    });
  for (auto& t : writers) t.join();
  std::istringstream lines(readFile(logFiles(Dir()).at(0)));
  std::regex shape(R"(\S+ \[INFO\] (log started: .*|writer (\d) line \d+ ([a-d]{100})))");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    // The "log started" line matches without group 2 and has no letters to check.
    if (m[2].matched) EXPECT_EQ(m[3].str(), std::string(100, 'a' + std::stoi(m[2].str())));
  }
  // 4 writers with 200 lines each, plus the line from Init.
  EXPECT_EQ(count, 801);
}

}  // namespace
}  // namespace mv::applog
