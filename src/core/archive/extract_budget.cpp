/*
 * Works out how many bytes an extraction may write and words the refusals for packages that break
 * a limit. For takes the larger of a multiple of the package size and a floor, then lowers it to
 * the free disk space if that is smaller. It records when free space decided, and TooLarge picks
 * its message by that.
 */
#include "core/archive/extract_budget.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "platform/files.h"

namespace mv::archives {
namespace {

// The page's sizes, but a package of a few hundred bytes is not "0 KB".
std::string ShownSize(int64_t bytes) { return bytes < 1024 ? fmt::format("{} 字节", bytes) : text::FormatSize(bytes); }

}  // namespace

ExtractBudget ExtractBudget::For(int64_t packageBytes, const std::string& absDest, const ExtractLimits& limits) {
  ExtractBudget b;
  b.packageBytes_ = std::max<int64_t>(packageBytes, 0);
  b.maxEntries_ = limits.maxEntries;
  // Dividing first keeps the product from overflowing; a package too big for it gets INT64_MAX. A
  // ratio below 1 counts as 1.
  const int64_t byRatio = b.packageBytes_ > INT64_MAX / std::max<int64_t>(limits.ratio, 1)
                              ? INT64_MAX
                              : b.packageBytes_ * std::max<int64_t>(limits.ratio, 1);
  b.bytes_ = std::max(byRatio, limits.floorBytes);
  // With a 1000-byte package, ratio 200 and floor 500000 the limit is 500000, and 300000 bytes
  // free lower it to 300000. If the query fails, the limit stays as it was.
  if (auto free = platform::FreeSpaceAt(absDest); free && *free < b.bytes_) {
    b.bytes_ = std::max<int64_t>(*free, 0);
    b.free_ = b.bytes_;
  }
  return b;
}

Error ExtractBudget::TooManyEntries() const {
  return Error(fmt::format("安装包条目超过 {} 个，疑似恶意安装包，已拒绝", maxEntries_), ErrorCode::Invalid);
}

Error ExtractBudget::TooLarge(int64_t needed) const {
  if (free_ >= 0)
    return Error(fmt::format("磁盘空间不足：解压需要 {}，可用 {}", text::FormatSize(needed), text::FormatSize(free_)),
                 ErrorCode::DiskFull);
  return Error(fmt::format("安装包解压后超过 {}（安装包本身仅 {}），疑似压缩炸弹，已拒绝", text::FormatSize(bytes_),
                           ShownSize(packageBytes_)),
               ErrorCode::Invalid);
}

Error ExtractBudget::PastDeclared(std::string_view name, int64_t declared) {
  return Error(fmt::format("安装包条目 {} 的数据超过其声明的大小 {} 字节，安装包已损坏或被篡改，已拒绝", name, declared),
               ErrorCode::Invalid);
}

Error ExtractBudget::DeclaredTooLarge(std::string_view name, uint64_t declared) const {
  // A larger value would turn negative in the cast, so it gets its own message, printed unsigned.
  if (declared <= static_cast<uint64_t>(INT64_MAX)) return TooLarge(static_cast<int64_t>(declared));
  return Error(fmt::format("安装包条目 {} 声明的大小 {} 字节不合理，已拒绝", name, declared), ErrorCode::Invalid);
}

}  // namespace mv::archives
