#pragma once
// Between the two halves of files.h: the few system calls the portable half
// (files_portable.cpp) needs, one definition each in linux/ and win/, and the portable
// pieces both systems' halves use. Only src/platform includes this.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace mv::platform::os {

//! This process's id, for names no other process picks.
unsigned long ProcessId();
//! Gives the file exactly mode, whatever the process's mask; nothing where files have no
//! mode bits (Windows: the file inherits its folder's access list).
Result<void> SetExactMode(FileHandle& file, unsigned mode);
//! A hard link `to` in toFolder to the regular file `from` in fromFolder (neither name goes
//! through a link; an entry at `to` is replaced). false where the file system has no hard
//! links, so the caller copies instead.
Result<bool> HardLinkIn(const FileHandle& fromFolder, std::string_view from, const FileHandle& toFolder,
                        std::string_view to);
//! The permission bits of an open file (0644 where files have none).
Result<unsigned> ModeOf(const FileHandle& file);

}  // namespace mv::platform::os

namespace mv::platform::portable {

//! The names of a path relative to a folder handle, split at '/'; an empty, "." or ".."
//! segment, or one holding a character of alsoRefused, refuses the whole path.
Result<std::vector<std::string>> PlainNames(std::string_view relative, std::string_view alsoRefused = {});
//! parent and name joined with separator for messages ("/" after a parent that ends in one).
std::string Joined(const std::string& parent, std::string_view name, char separator);
//! The rest of an open file, failing with EFBIG once it passes maxBytes (it may grow while
//! it is read).
Result<std::string> ReadAtMost(FileHandle& file, const std::string& path, size_t maxBytes);

}  // namespace mv::platform::portable
