#pragma once
// The check made before writing a known amount: refusing up front leaves no half-written
// package or tree behind when the disk would fill.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::archives {

//! Kept free beyond a download run's own bytes: the cache's records and the system need room.
inline constexpr int64_t kDownloadMargin = 64LL * 1024 * 1024;

//! Fails with "磁盘空间不足：<purpose>需要 X，可用 Y" (sizes as the page shows them) when the
//! file system holding path has less than needed free. A free space that cannot be read
//! does not refuse: the writes themselves report a real failure.
Result<void> EnsureFreeSpace(const std::string& path, int64_t needed, std::string_view purpose);

}  // namespace mv::archives
