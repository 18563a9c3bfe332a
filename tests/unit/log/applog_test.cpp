#include "core/log/applog.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace mv::applog {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<fs::path> logFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

class AppLog : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/mv-applog-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    tmp = tmpl;
  }
  void TearDown() override { fs::remove_all(tmp); }
  fs::path tmp;
};

// Each test runs in its own process (CTest runs the cases one by one), so the log starts closed.
TEST_F(AppLog, LinesBeforeInitAreDroppedAndInitStartsWithItsOwnLine) {
  EXPECT_EQ(Dir(), "");
  Errorf("remote manifest {}: {}; fallback embedded", "https://x/manifest.json", "boom");
  ::umask(022);
  ASSERT_TRUE(Init((tmp / "root").string()).has_value());
  fs::path dir = tmp / "root" / "Downloader" / "logs";
  EXPECT_EQ(Dir(), dir.string());
  Infof("install root = {}", "/r");
  Errorf("multi {}", "line one\nline two");

  auto files = logFiles(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0].filename().string(), std::regex(R"(\d{8}-\d{6}\.log)")));
  EXPECT_EQ(fs::status(files[0]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  std::string text = readFile(files[0]);
  const std::string stamp = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))";
  std::regex expected(stamp + R"( \[INFO\] log started: )" + files[0].string() + "\n" + stamp +
                      R"( \[INFO\] install root = /r\n)" + stamp + R"( \[ERROR\] multi line one\nline two\n)");
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("fallback embedded")));
}

TEST_F(AppLog, TimestampIsRfc3339WithTheLocalZone) {
  struct Case {
    const char* tz;
    const char* expected;
  } cases[] = {
      {"UTC0", "2026-08-15T02:30:05Z"},
      {"CST-8", "2026-08-15T10:30:05+08:00"},
      {"NST+3:30", "2026-08-14T23:00:05-03:30"},
  };
  const char* saved = std::getenv("TZ");
  std::string savedTZ = saved ? saved : "";
  const time_t t = 1786761005;  // 2026-08-15T02:30:05Z
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tz);
    setenv("TZ", c.tz, 1);
    tzset();
    EXPECT_EQ(FormatTimestamp(t), c.expected);
  }
  if (saved) setenv("TZ", savedTZ.c_str(), 1); else unsetenv("TZ");
  tzset();
}

TEST_F(AppLog, EachInitInANewSecondStartsANewFileAndAFailedInitKeepsTheOld) {
  ASSERT_TRUE(Init((tmp / "a").string()).has_value());
  std::string first = Dir();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  ASSERT_TRUE(Init((tmp / "a").string()).has_value());
  auto files = logFiles(first);
  ASSERT_EQ(files.size(), 2u);
  for (const auto& f : files) EXPECT_THAT(readFile(f), ::testing::HasSubstr("[INFO] log started: " + f.string()));

  // A root below a plain file cannot hold the log folder.
  std::ofstream(tmp / "file") << "x";
  auto failed = Init((tmp / "file" / "root").string());
  ASSERT_FALSE(failed.has_value());
  EXPECT_THAT(failed.error().Message(), ::testing::HasSubstr("不是目录"));
  EXPECT_EQ(Dir(), first);
  Infof("after failure");
  EXPECT_THAT(readFile(files[1]), ::testing::HasSubstr("[INFO] after failure\n"));
  EXPECT_THAT(readFile(files[0]), ::testing::Not(::testing::HasSubstr("after failure")));
}

TEST_F(AppLog, ConcurrentWritersNeverInterleaveWithinALine) {
  ASSERT_TRUE(Init(tmp.string()).has_value());
  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w)
    writers.emplace_back([w] {
      for (int i = 0; i < 200; ++i) Infof("writer {} line {} {}", w, i, std::string(100, 'a' + w));
    });
  for (auto& t : writers) t.join();
  std::istringstream lines(readFile(logFiles(Dir()).at(0)));
  std::regex shape(R"(\S+ \[INFO\] (log started: .*|writer (\d) line \d+ ([a-d]{100})))");
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
    if (m[2].matched) EXPECT_EQ(m[3].str(), std::string(100, 'a' + std::stoi(m[2].str())));
  }
  EXPECT_EQ(count, 801);
}

}  // namespace
}  // namespace mv::applog
