#pragma once
// Whether other users could change what is under an install root: a root they own or may
// write to lets them plant links or swap a checked package before it is unpacked.
#include <string>

#include "base/error.h"

namespace mv::rootownership {

//! Looks at root (when it exists), at the program's own folders in it (Downloader and its
//! cache, logs and versions), and at each existing folder above it, up to but not
//! including the user's home when root lies inside it, else up to "/". A folder owned by
//! another user (the administrator counts as safe above the root), or one that group or
//! others may write to, is refused with a Chinese message naming it (ErrorCode::Invalid);
//! above the root a sticky folder such as /tmp may be writable by all.
Result<void> CheckRootOwnership(const std::string& root);

}  // namespace mv::rootownership
