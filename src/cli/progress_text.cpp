/*
 * Turns numbers, job states and UTF-8 text into the pieces of a progress line. Speeds and times
 * that are unknown come out as empty strings, so a caller can leave the piece out. The width
 * functions share one decoder and one table of wide ranges, so measuring a text and cutting it
 * agree on the cells each character takes.
 */
#include "cli/progress_text.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"

namespace mv::cli {
namespace {

constexpr double kKiB = 1024.0;
constexpr double kMiB = 1024.0 * kKiB;
constexpr double kGiB = 1024.0 * kMiB;

// Decodes one UTF-8 sequence at s[i]; advances i. Malformed bytes count as one character.
char32_t nextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is taken as a single byte, so the loop below does
  // not read past the view.
  if (i + len > s.size()) len = 1;
  // The mask strips the length bits of the lead byte. For E4 B8 AD it leaves 4, and the two
  // following bytes add six bits each: 0x138, then 0x4E2D.
  char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool isWide(char32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) ||
         (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
         (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// The page's Number.toFixed: ties go up, where fmt would round them to even.
std::string fixed(double value, int digits) {
  // Serves 0 or 1 digits, since scale is 10 for any other count too. With one digit 1.25 becomes
  // floor(13.0) / 10 = 1.3.
  const double scale = digits == 0 ? 1.0 : 10.0;
  return fmt::format("{:.{}f}", std::floor(value * scale + 0.5) / scale, digits);
}

}  // namespace

std::string FormatSize(int64_t bytes) { return text::FormatSize(bytes); }

std::string FormatSpeed(double bytesPerSecond) {
  // Written as a negation so that NaN, which fails every comparison, also gives the empty text.
  if (!(bytesPerSecond > 0)) return "";
  if (bytesPerSecond >= kGiB) return fixed(bytesPerSecond / kGiB, 1) + " GB/s";
  if (bytesPerSecond >= kMiB) return fixed(bytesPerSecond / kMiB, 1) + " MB/s";
  if (bytesPerSecond >= kKiB) return fixed(bytesPerSecond / kKiB, 1) + " KB/s";
  return fixed(bytesPerSecond, 0) + " B/s";
}

std::string FormatTimeLeft(double seconds) {
  if (!(seconds >= 0) || !std::isfinite(seconds)) return "";
  // Rounding up keeps 0.2 seconds from reading as 0. It comes before the choice of unit, so 59.3
  // becomes 60 and is shown as one minute.
  const auto s = static_cast<int64_t>(std::ceil(seconds));
  if (s < 60) return fmt::format("剩余 {} 秒", s);
  if (s < 3600) return s % 60 == 0 ? fmt::format("剩余 {} 分", s / 60) : fmt::format("剩余 {} 分 {} 秒", s / 60, s % 60);
  // From an hour on the seconds are dropped: 7530 gives 2 hours and 330 / 60 = 5 minutes.
  const int64_t minutes = (s % 3600) / 60;
  return minutes == 0 ? fmt::format("剩余 {} 小时", s / 3600) : fmt::format("剩余 {} 小时 {} 分", s / 3600, minutes);
}

std::string StatusWord(JobStatus status) {
  switch (status) {
    case JobStatus::Pending: return "排队";
    case JobStatus::Downloading: return "下载中";
    case JobStatus::Verifying: return "校验中";
    case JobStatus::Installing: return "安装中";
    case JobStatus::Done: return "已下载";
    case JobStatus::Error: return "失败";
    case JobStatus::Paused: return "暂停";
    case JobStatus::Skipped: return "已跳过";
    case JobStatus::Installed: return "已安装";
  }
  return std::string(JobStatusText(status));
}

std::string StatusWord(std::string_view status) {
  const auto known = ParseJobStatus(status);
  return known ? StatusWord(*known) : std::string(status);
}

std::string ProgressBar(double percent, int width) {
  // NaN is replaced before the clamp, which would pass it on to the integer cast below.
  const double p = std::clamp(std::isfinite(percent) ? percent : 0.0, 0.0, 100.0);
  // Rounded down, so the last cell fills only at 100: 99 percent of 20 cells is 19.8, drawn as 19.
  const int filled = static_cast<int>(std::floor(p * width / 100.0));
  std::string out;
  for (int i = 0; i < width; ++i) out += i < filled ? "█" : "░";
  return out;
}

int DisplayWidth(std::string_view utf8) {
  int width = 0;
  for (size_t i = 0; i < utf8.size();) width += isWide(nextCodePoint(utf8, i)) ? 2 : 1;
  return width;
}

std::string FitToWidth(std::string_view utf8, int width) {
  std::string out;
  int used = 0;
  for (size_t i = 0; i < utf8.size();) {
    const size_t start = i;
    const int w = isWide(nextCodePoint(utf8, i)) ? 2 : 1;
    // A wide character that would straddle the edge is left out whole. Three wide characters in 5
    // cells give two of them, and the padding below adds one blank.
    if (used + w > width) break;
    out.append(utf8.substr(start, i - start));
    used += w;
  }
  // width must not be negative, or the count of blanks would wrap to a huge number.
  out.append(static_cast<size_t>(width - used), ' ');
  return out;
}

}  // namespace mv::cli
