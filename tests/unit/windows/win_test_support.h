#pragma once
// Small wide-path helpers for the Windows tests: the program's paths are UTF-8, these check
// what really landed on the disk through the wide APIs.
#include <windows.h>

#include <string>

#include "platform/win/wide_text.h"
#include "support/temp_dir.h"

namespace mv::testing::win {

inline std::wstring W(const std::string& utf8) { return mv::platform::win::WidePath(utf8); }

inline bool IsFolder(const std::string& path) {
  DWORD a = ::GetFileAttributesW(W(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

inline bool Exists(const std::string& path) { return ::GetFileAttributesW(W(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

inline bool MakeFolder(const std::string& path) { return ::CreateDirectoryW(W(path).c_str(), nullptr) != 0; }

inline bool PutFile(const std::string& path, const std::string& content) {
  HANDLE h = ::CreateFileW(W(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  const bool ok = ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
  ::CloseHandle(h);
  return ok;
}

//! A junction (mount point) at link leading to the existing folder target; false when the
//! file system (or Wine) does not take one.
bool MakeJunction(const std::string& link, const std::string& target);

}  // namespace mv::testing::win
