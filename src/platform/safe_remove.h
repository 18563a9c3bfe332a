#pragma once
// Removal of a folder tree that never follows a link, so that a link planted inside the
// tree (or a folder swapped for one while the walk runs) cannot lead the removal elsewhere.
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::platform {

//! The physical form of path: its longest existing prefix resolved by the system (links
//! followed, "." and ".." applied), the missing rest appended lexically. A relative path is
//! taken from the current folder. Never fails; a prefix that cannot be resolved counts as
//! missing.
std::string ResolveExistingPrefix(std::string_view path);

//! Removes root/relative: a file, a link (as a link) or a folder with everything inside.
//! root is opened as given; every element of relative is then reached with
//! openat(O_NOFOLLOW | O_DIRECTORY), entries are examined with fstatat(AT_SYMLINK_NOFOLLOW)
//! and removed with unlinkat. relative must be plain names joined by "/" (no "", ".", "..",
//! no leading "/"), else ErrorCode::PathEscape; so does a link or file in place of one of its
//! folders. A missing target is success. A failure part-way leaves the rest in place and
//! comes back as ErrorCode::Io with the system's message.
Result<void> RemoveTreeBeneath(std::string_view root, std::string_view relative);

}  // namespace mv::platform
