#pragma once
// The boundary between the program's UTF-8 text and Windows' UTF-16 APIs.
#include <string>
#include <string_view>

namespace mv::platform::win {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
//! path for the wide file APIs: '/' becomes '\\'; a long absolute path gets the "\\?\" prefix.
std::wstring WidePath(std::string_view utf8Path);
//! The system's message for a Win32 error code, in UTF-8, without the trailing line break.
std::string SystemMessage(unsigned long code);
//! The C library's error number closest to a Win32 error code.
int ErrnoFromWin32(unsigned long code);

}  // namespace mv::platform::win
