/*
 * Formats byte counts for display and trims, lower-cases and compares ASCII text. The case rules
 * rest on lower, which changes only the bytes A-Z, so the bytes of multi-byte UTF-8 characters
 * pass through as they are. TrimAsciiSpace returns a view into its argument, so the caller's text
 * must outlive the result.
 */
#include "base/text.h"

#include <cmath>

#include <fmt/format.h>

namespace mv::text {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The page's Number.toFixed: halves go up, where fmt would round them to even.
std::string fixed(double value, int digits) {
  // Callers ask for 0 or 1 digits, and scale covers just these. 2560 bytes are 2.5 KB: floor(2.5 +
  // 0.5) gives "3 KB", where rounding to even would give 2.
  const double scale = digits == 0 ? 1.0 : 10.0;
  return fmt::format("{:.{}f}", std::floor(value * scale + 0.5) / scale, digits);
}

}  // namespace

std::string FormatSize(int64_t bytes) {
  constexpr double kKiB = 1024.0, kMiB = 1024.0 * kKiB, kGiB = 1024.0 * kMiB;
  if (bytes <= 0) return "-";
  const double b = static_cast<double>(bytes);
  if (b >= kGiB) return fixed(b / kGiB, 1) + " GB";
  if (b >= kMiB) return fixed(b / kMiB, 0) + " MB";
  return fixed(b / kKiB, 0) + " KB";
}

std::string_view TrimAsciiSpace(std::string_view text) {
  while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
  // The size test has to come first: with a longer suffix the subtraction would wrap around.
  return text.size() >= suffix.size() && equalIgnoringCase(text.substr(text.size() - suffix.size()), suffix);
}

}  // namespace mv::text
