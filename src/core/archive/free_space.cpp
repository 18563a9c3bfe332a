/*
 * Refuses a write of known size by one comparison beforehand: free space equal to needed passes,
 * and nothing is reserved for the writes that follow.
 */
#include "core/archive/free_space.h"

#include <fmt/format.h>

#include "base/text.h"
#include "platform/files.h"

namespace mv::archives {

Result<void> EnsureFreeSpace(const std::string& path, int64_t needed, std::string_view purpose) {
  auto free = platform::FreeSpaceAt(path);
  if (!free || *free >= needed) return {};
  return Fail::DiskFull(
      fmt::format("磁盘空间不足：{}需要 {}，可用 {}", purpose, text::FormatSize(needed), text::FormatSize(*free)));
}

}  // namespace mv::archives
