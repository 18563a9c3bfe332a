#pragma once
// File helpers of the one-setup cache (copyFile is declared with the cache operations).
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::onesetupcache {

//! Creates path and its missing parents with permission bits 0755; an existing folder is
//! fine, a link in place of path's last folder is replaced by a folder.
Result<void> makeDirs(const std::string& path);
//! Writes content to path (0644) through a temporary name, replacing an existing file (or a
//! link, as a link) in one step.
Result<void> writeFileWhole(const std::string& path, std::string_view content);

}  // namespace mv::onesetupcache
