/*
 * Converts text between UTF-8 and UTF-16 and translates Win32 error codes. Widen and Narrow do the
 * conversions: WidePath starts from Widen and then adjusts the path, while SystemMessage ends in
 * Narrow. ErrnoFromWin32 stands apart as a plain mapping without state.
 */
#include "platform/win/wide_text.h"

#include <windows.h>

#include <cerrno>

namespace mv::platform::win {

std::wstring Widen(std::string_view utf8) {
  // The conversion call rejects a length of zero, so empty text is answered here.
  if (utf8.empty()) return {};
  // The first pass only measures. The length is passed explicitly, so no terminator is counted:
  // the two bytes of "é" give n = 1.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring WidePath(std::string_view utf8Path) {
  std::wstring w = Widen(utf8Path);
  // Done before the prefix is added, because Windows does not convert '/' in verbatim paths.
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  // Paths past MAX_PATH need the verbatim prefix, which only an absolute drive path takes.
  if (w.size() >= 248 && w.size() > 2 && w[1] == L':' && w.rfind(L"\\\\?\\", 0) != 0) w = L"\\\\?\\" + w;
  return w;
}

std::string SystemMessage(unsigned long code) {
  wchar_t* text = nullptr;
  // The system allocates the buffer. Inserts are ignored because there are no arguments to fill
  // placeholders such as %1.
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // On failure text stays null and n is 0, which gives an empty message.
  std::wstring w(text ? text : L"", n);
  if (text) ::LocalFree(text);
  while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ')) w.pop_back();
  return Narrow(w);
}

int ErrnoFromWin32(unsigned long code) {
  // Several codes share one errno, so the mapping cannot be reversed; an unlisted code becomes
  // EIO.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: return EBUSY;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
  }
}

}  // namespace mv::platform::win
