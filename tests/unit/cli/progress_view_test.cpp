/*
 * Checks how download jobs are drawn, first as a single line and then as the whole output of a
 * view. A helper feeds a view a series of job lists and returns the bytes it wrote. The plain mode
 * is judged by its number of lines, the live mode by its terminal control sequences.
 */
#include "cli/progress_view.h"

#include <cstdio>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::cli {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

// The total is always 10 MB (10 << 20); the caller has to pass a percentage that fits the received
// bytes.
json job(const std::string& status, int64_t received, double percent, const std::string& message = "") {
  return {{"component_id", "idea_kit"}, {"name", "IDEA 开发环境"}, {"status", status},  {"received", received},
          {"total", 10 << 20},         {"percent", percent},      {"message", message}};
}

//! Everything a view wrote while fed these job lists, one after the other.
std::string Drawn(bool live, const std::vector<json>& updates) {
  // A real file rather than a memory stream, which Windows lacks; binary, so that line ends
  // come back as the view wrote them.
  mv::testing::TempDir dir;
  std::FILE* f = std::fopen((dir / "drawn").c_str(), "w+b");
  if (!f) return "cannot open the drawing file";
  {
    // The inner block ends the view before the file is closed, so anything it writes on
    // destruction still has an open file.
    ProgressView view(f, live);
    SpeedMeter meter;
    for (const auto& jobs : updates) view.Update(jobs, meter);
  }
  std::fclose(f);
  return mv::testing::ReadFile(dir / "drawn");
}

TEST(JobLine, ShowsBarBytesStatusRateAndNews) {
  const std::string line = JobLine(job("downloading", 5 << 20, 50, "下载中"), {12.3 * 1024 * 1024, 80}, 14);
  // Half of the 20 cells are filled for 50%. The message equals the status label here and is shown
  // once; the next check has a different message, which follows the label.
  EXPECT_EQ(line, "IDEA 开发环境  ██████████░░░░░░░░░░  50%  5 MB / 10 MB  下载中 · 12.3 MB/s · 剩余 1 分 20 秒");
  EXPECT_THAT(JobLine(job("downloading", 1, 0, "连接中断，断点续传 2/10…"), {}, 14),
              HasSubstr("下载中 · 连接中断，断点续传 2/10…"));
  EXPECT_THAT(JobLine(job("error", 0, 0, "MD5 mismatch"), {}, 14), HasSubstr("失败 · MD5 mismatch"));
}

TEST(ProgressView, PlainOutputHasOneLinePerStatusChange) {
  const std::string out = Drawn(false, {json::array({job("pending", 0, 0)}), json::array({job("downloading", 1, 1)}),
                                        json::array({job("downloading", 2 << 20, 20)}),
                                        json::array({job("done", 10 << 20, 100, "下载完成")})});
  // Four updates give three lines, because the second downloading update changes only the bytes.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
  EXPECT_THAT(out, HasSubstr("排队\n"));
  EXPECT_THAT(out, HasSubstr("已下载 · 下载完成\n"));
  // No escape character may appear, so the plain output stays readable in a log.
  EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

TEST(ProgressView, LiveOutputRedrawsInPlaceOnlyWhenSomethingChanged) {
  const json a = json::array({job("downloading", 1 << 20, 10), job("pending", 0, 0)});
  const json b = json::array({job("downloading", 2 << 20, 20), job("pending", 0, 0)});
  const std::string out = Drawn(true, {a, a, b});
  // rfind with position 0 can match only at the very start.
  EXPECT_EQ(out.rfind("\x1b[?7l", 0), 0u) << "wrapping off first";
  EXPECT_EQ(out.substr(out.size() - 5), "\x1b[?7h") << "and back on at the end";
  size_t moves = 0;
  // Counts the sequence that moves the cursor up two rows, one for each job. The first frame has
  // nothing to go back over, the repeated one is skipped, and only the changed third frame moves
  // up.
  for (size_t at = out.find("\x1b[2A"); at != std::string::npos; at = out.find("\x1b[2A", at + 1)) ++moves;
  EXPECT_EQ(moves, 1u) << "the repeated frame is not drawn again";
  EXPECT_THAT(out, HasSubstr(" 20%"));
}

}  // namespace
}  // namespace mv::cli
