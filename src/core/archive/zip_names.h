#pragma once
// Zip entry names stored in a Chinese legacy code page (GBK / GB18030) turned into UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace mv::archives {

//! The name to use for a stored zip entry name; notUTF8 is the reader's marker that the name
//! (or the entry's comment) is not UTF-8 text.
std::string decodeZipName(std::string_view stored, bool notUTF8);

//! GBK, then GB18030; a decoding counts when it is non-empty valid UTF-8 without U+FFFD and
//! holds an ASCII letter or digit, one of "_-./\", or a character at or above U+4E00.
std::optional<std::string> tryDecodeChinese(std::string_view raw);

//! Go's zip reader rule for the not-UTF-8 marker of an entry.
bool ZipNameNotUTF8(std::string_view name, std::string_view comment, bool utf8Flag);

bool IsValidUTF8(std::string_view s);

}  // namespace mv::archives
