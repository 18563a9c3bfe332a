#pragma once
// What one extraction may write: a byte budget (a multiple of the package's size, never more
// than the target's free space), a cap on entries, and per entry the size it declares. A
// hostile package (a bomb, a sparse tar, an entry that lies about its size) is stopped as
// its bytes are written, so that no decoder is trusted to stop by itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::archives {

struct ExtractLimits {
  //! Bytes written per byte of package. Honest packages stay below ~100 (JDKs and IDEs 3-10,
  //! text trees 50-100); a bomb reaches thousands.
  int64_t ratio = 200;
  //! What any package may write however small it is: tiny packages carry fixed overhead.
  int64_t floorBytes = 64LL << 20;
  //! Files, folders, links and devices together; the largest SDK trees hold a few tens of
  //! thousands.
  int64_t maxEntries = 65536;
};

//! A declared size that cannot be known (libarchive gives none) is taken as unbounded.
inline constexpr int64_t kUnknownSize = INT64_MAX;

class ExtractBudget {
 public:
  //! No limits at all, for writers that are not extractions.
  ExtractBudget() = default;
  //! The budget of extracting a package of packageBytes into absDest (free space measured
  //! there; unreadable free space does not limit).
  static ExtractBudget For(int64_t packageBytes, const std::string& absDest, const ExtractLimits& limits);

  int64_t Bytes() const { return bytes_; }
  int64_t MaxEntries() const { return maxEntries_; }

  //! "安装包条目超过 N 个，已拒绝".
  Error TooManyEntries() const;
  //! The refusal of writing more than Bytes() (needed: at least that much).
  Error TooLarge(int64_t needed) const;
  //! An entry whose data runs past what its header declares.
  static Error PastDeclared(std::string_view name, int64_t declared);
  //! An entry whose declared size no extraction can write.
  Error DeclaredTooLarge(std::string_view name, uint64_t declared) const;

 private:
  int64_t bytes_ = INT64_MAX;
  int64_t maxEntries_ = INT64_MAX;
  int64_t packageBytes_ = 0;
  int64_t free_ = -1;  // measured free space when it is what limits, else -1
};

//! a + b, held at INT64_MAX instead of wrapping.
inline int64_t SaturatingAdd(int64_t a, int64_t b) { return b > INT64_MAX - a ? INT64_MAX : a + b; }

}  // namespace mv::archives
