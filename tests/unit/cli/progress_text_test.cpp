/*
 * Pins the small formatters behind the progress display: sizes, speeds, time left, status labels,
 * and text or bars fitted to terminal cells.
 */
#include "cli/progress_text.h"

#include <gtest/gtest.h>

namespace mv::cli {
namespace {

TEST(ProgressText, SizesFollowThePage) {
  // Units step by 1024. Zero and negative sizes show a dash, and 512 bytes show as 1 KB, not 0 KB.
  struct Case {
    int64_t bytes;
    std::string want;
  } cases[] = {
      {0, "-"}, {-5, "-"}, {512, "1 KB"}, {1024 * 1023, "1023 KB"}, {27 << 20, "27 MB"},
      {2040109465, "1.9 GB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(FormatSize(c.bytes), c.want);
  }
}

TEST(ProgressText, Speeds) {
  // Zero or negative speed gives an empty string rather than a figure.
  struct Case {
    double bytesPerSecond;
    std::string want;
  } cases[] = {
      {-1, ""}, {0, ""}, {850, "850 B/s"}, {12.5 * 1024, "12.5 KB/s"}, {12.3 * 1024 * 1024, "12.3 MB/s"},
      {1.1 * 1024 * 1024 * 1024, "1.1 GB/s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytesPerSecond);
    EXPECT_EQ(FormatSpeed(c.bytesPerSecond), c.want);
  }
}

TEST(ProgressText, TimeLeft) {
  // A negative time gives no text, while 0 is a real value. Parts that are zero are left out: 7200
  // gives hours only, 80 gives 1 minute 20 seconds.
  struct Case {
    double seconds;
    std::string want;
  } cases[] = {
      {-1, ""},
      {0, "剩余 0 秒"},
      {45, "剩余 45 秒"},
      {59.2, "剩余 1 分"},  // rounds up: never promise too early
      {80, "剩余 1 分 20 秒"},
      {3600 + 5 * 60, "剩余 1 小时 5 分"},
      {7200, "剩余 2 小时"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(FormatTimeLeft(c.seconds), c.want);
  }
}

TEST(ProgressText, StatusWordsAreThePagesLabels) {
  EXPECT_EQ(StatusWord("pending"), "排队");
  EXPECT_EQ(StatusWord("done"), "已下载");
  EXPECT_EQ(StatusWord("installed"), "已安装");
  // An unknown status comes back unchanged.
  EXPECT_EQ(StatusWord("odd"), "odd");
}

TEST(ProgressText, WidthsCountChineseAsTwoCells) {
  EXPECT_EQ(DisplayWidth("idea_kit"), 8);
  // Three letters and a space take 4 cells, two Chinese characters another 4.
  EXPECT_EQ(DisplayWidth("iOS 中控"), 8);
  EXPECT_EQ(FitToWidth("中控台", 5), "中控 ");  // a wide character never splits
  EXPECT_EQ(FitToWidth("ab", 4), "ab  ");
  EXPECT_EQ(ProgressBar(50, 4), "██░░");
  // Percentages above 100 fill the bar and do not lengthen it.
  EXPECT_EQ(ProgressBar(250, 2), "██");
}

}  // namespace
}  // namespace mv::cli
