#pragma once
// Entries reached through an opened folder, links taken as themselves.
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace mv::platform::win {

//! The wide path of name inside the folder open as folder, from the handle itself.
std::wstring ChildPath(const FileHandle& folder, std::string_view name);
//! Removes the entry at path as what it is: a file (read-only too) or a link, a junction or
//! a folder's symbolic link taken away without touching its target; an empty folder too.
//! A missing entry is success.
Result<void> RemoveEntryAsItself(const std::wstring& path, const std::string& shown);

}  // namespace mv::platform::win
