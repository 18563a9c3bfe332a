/*
 * Keeps the finished parts of a file as sorted, disjoint, half-open ranges and turns them into a
 * small text and back. Add upholds that order, and Missing and DoneBytes rely on it. Parse passes
 * each range it reads through Add, so a loaded record obeys the same rule.
 */
#include "core/download/range_record.h"

#include <algorithm>
#include <sstream>

#include <fmt/format.h>

#include "platform/files.h"

namespace mv::fetch {
namespace {
constexpr const char* kHeader = "mv-ranges 1";
constexpr size_t kMaxRecordBytes = 1 << 20;
}  // namespace

int64_t RangeRecord::DoneBytes() const {
  int64_t sum = 0;
  for (const auto& r : done_) sum += r.Length();
  return sum;
}

void RangeRecord::Add(ByteRange range) {
  range.start = std::max<int64_t>(range.start, 0);
  range.end = std::min(range.end, size_);
  // An empty range changes nothing, so a caller may report a piece of which no byte was written.
  if (range.end <= range.start) return;
  std::vector<ByteRange> merged;
  merged.reserve(done_.size() + 1);
  bool placed = false;
  for (const auto& r : done_) {
    // Strict comparisons make touching ranges merge: with 0-10 and 20-30 done, adding 10-20 grows
    // to 0-20, then to 0-30, and is placed once at the end.
    if (r.end < range.start) {
      merged.push_back(r);
    } else if (range.end < r.start) {
      if (!placed) merged.push_back(range), placed = true;
      merged.push_back(r);
    } else {
      range = {std::min(r.start, range.start), std::max(r.end, range.end)};
    }
  }
  if (!placed) merged.push_back(range);
  done_ = std::move(merged);
}

// With size 100, 30-50 done and pieceSize 20, the pieces are 0-20, 20-30, 50-70, 70-90 and 90-100.
// pieceSize must be above 0, or cut would not advance.
std::vector<ByteRange> RangeRecord::Missing(int64_t pieceSize) const {
  std::vector<ByteRange> gaps;
  int64_t at = 0;
  auto cut = [&](int64_t from, int64_t to) {
    for (int64_t s = from; s < to; s += pieceSize) gaps.push_back({s, std::min(to, s + pieceSize)});
  };
  for (const auto& r : done_) {
    if (r.start > at) cut(at, r.start);
    at = r.end;
  }
  if (at < size_) cut(at, size_);
  return gaps;
}

std::string RangeRecord::Serialize() const {
  std::string out = fmt::format("{}\nsize {}\nvalidator {}\n", kHeader, size_, validator_);
  for (const auto& r : done_) out += fmt::format("done {} {}\n", r.start, r.end);
  out += "end\n";
  return out;
}

std::optional<RangeRecord> RangeRecord::Parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return std::nullopt;
  RangeRecord rec;
  bool sized = false, ended = false;
  while (std::getline(in, line)) {
    if (line == "end") {
      ended = true;
      break;
    }
    if (line.rfind("size ", 0) == 0) {
      try {
        rec.size_ = std::stoll(line.substr(5));
      } catch (...) {
        return std::nullopt;
      }
      sized = rec.size_ > 0;
    } else if (line.rfind("validator ", 0) == 0) {
      rec.validator_ = line.substr(10);
    } else if (line.rfind("done ", 0) == 0) {
      long long s = -1, e = -1;
      // The size line must come before the first range, because both this bound and the clipping
      // in Add need it.
      if (std::sscanf(line.c_str() + 5, "%lld %lld", &s, &e) != 2 || s < 0 || e <= s || !sized || e > rec.size_)
        return std::nullopt;
      rec.Add({s, e});
    } else {
      return std::nullopt;
    }
  }
  // A record cut short is not trusted: it may lack ranges, but never claims ones not done.
  if (!sized || !ended) return std::nullopt;
  return rec;
}

std::string RangeRecordPath(const std::string& dest) { return dest + ".ranges"; }

std::optional<RangeRecord> LoadRangeRecord(const std::string& dest) {
  auto text = platform::ReadWholeFile(RangeRecordPath(dest), kMaxRecordBytes);
  if (!text) return std::nullopt;
  return RangeRecord::Parse(*text);
}

Result<void> SaveRangeRecord(const std::string& dest, const RangeRecord& record) {
  return platform::ReplaceFileDurably(RangeRecordPath(dest), record.Serialize());
}

Result<void> RemoveRangeRecord(const std::string& dest) {
  // A dest without a folder part gives an empty parent, which stands for the current folder.
  auto [parent, name] = platform::SplitLast(RangeRecordPath(dest));
  return platform::RemoveFileDurably(parent.empty() ? std::string(".") : parent, name);
}

}  // namespace mv::fetch
