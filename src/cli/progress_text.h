#pragma once
// Texts of the command-line progress lines: sizes as the page writes them, speeds, time
// left, the page's status words, a bar, and the display width of mixed Chinese text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/download/job_status.h"

namespace mv::cli {

//! The page's size format: "-" for nothing, "512 KB", "27 MB", "1.9 GB".
std::string FormatSize(int64_t bytes);
//! "850 B/s", "12.5 KB/s", "12.3 MB/s", "1.1 GB/s"; "" for zero or less.
std::string FormatSpeed(double bytesPerSecond);
//! "剩余 45 秒", "剩余 1 分 20 秒", "剩余 2 小时 5 分"; "" when unknown (negative).
std::string FormatTimeLeft(double seconds);
//! The page's label of a job status; unknown words unchanged.
std::string StatusWord(std::string_view status);
std::string StatusWord(JobStatus status);
//! A bar of width cells filled by percent (0..100).
std::string ProgressBar(double percent, int width);
//! Terminal cells taken by UTF-8 text: East Asian wide characters take two.
int DisplayWidth(std::string_view utf8);
//! text padded with blanks (or cut, keeping whole characters) to exactly width cells.
std::string FitToWidth(std::string_view utf8, int width);

}  // namespace mv::cli
