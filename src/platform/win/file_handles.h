#pragma once
// Win32 handles inside FileHandle, and Win32 failures as the Io errors of files.h.
#include <windows.h>

#include <string_view>

#include "platform/files.h"

namespace mv::platform::win {

//! Wraps h (owned from now on) in a FileHandle.
FileHandle Adopt(HANDLE h, std::string shownPath);
HANDLE HandleOf(const FileHandle& file);
//! OsError for GetLastError().
Error Win32Error(std::string_view op, std::string_view path);

}  // namespace mv::platform::win
