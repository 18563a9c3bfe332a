#pragma once
// Zip entry names turned into UTF-8 whatever the tool that stored them: UTF-8 without the
// flag, a Chinese legacy code page (GBK / GB18030) or the zip format's code page 437.
#include <optional>
#include <string>
#include <string_view>

namespace mv::archives {

//! The name to use for a stored zip entry name; notUTF8 is the reader's marker that the name
//! (or the entry's comment) is not UTF-8 text. Valid UTF-8 with a character beyond ASCII is
//! taken as it is (when the comment is UTF-8 too), then GBK, GB18030 and code page 437 are
//! tried; the result is always valid UTF-8 (U+FFFD for bytes no decoder took).
std::string decodeZipName(std::string_view stored, bool notUTF8, std::string_view comment = {});

//! GBK, then GB18030; a decoding counts when it is non-empty valid UTF-8 without U+FFFD and
//! holds an ASCII letter or digit, one of "_-./\", or a character at or above U+4E00.
std::optional<std::string> tryDecodeChinese(std::string_view raw);

//! Go's zip reader rule for the not-UTF-8 marker of an entry.
bool ZipNameNotUTF8(std::string_view name, std::string_view comment, bool utf8Flag);

bool IsValidUTF8(std::string_view s);
//! Valid UTF-8 holding at least one character beyond ASCII.
bool IsMultiByteUTF8(std::string_view s);
//! s with every byte that is not part of valid UTF-8 replaced by U+FFFD.
std::string ValidUTF8(std::string_view s);

}  // namespace mv::archives
