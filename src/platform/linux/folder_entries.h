#pragma once
// The names in a folder that is already open. Listing by descriptor lets the link-safe
// removal read the very folder it opened, and the path-based listing uses the same loop.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace mv::platform {

//! Names in the folder open as folder, without "." and "..", from its first entry. The
//! listing reads through a duplicate, so folder stays open for the caller. Errors name
//! shownPath.
Result<std::vector<std::string>> FolderEntries(int folder, std::string_view shownPath);

}  // namespace mv::platform
