#pragma once
// The rule every archive entry name passes before anything is written: the name must stay
// inside the destination folder once joined with it.
#include <string>
#include <string_view>

#include "base/error.h"

namespace mv::archives {

enum class ArchiveKind { Zip, Tar };

//! Lexical clean in the native style: separators collapse, "." goes, ".." removes the
//! element before it, no trailing separator; "" cleans to ".".
std::string CleanPath(std::string_view path);
//! Absolute, cleaned form of path (relative to the working folder); fails only when the
//! working folder cannot be read.
Result<std::string> AbsPath(std::string_view path);

//! The entry name after backslashes became "/" and one leading "./" (tar) and one leading
//! "/" were removed; a folder entry keeps its trailing "/".
std::string NormalizedEntryName(std::string_view stored, ArchiveKind kind);

//! Where the entry stored under this name goes inside absDest (an absolute, cleaned folder).
//! Refused with "illegal path in tar: %q" / "illegal path in zip: %q" (ErrorCode::PathEscape)
//! when the name is empty, starts with "../" or holds "/../", and with the unquoted form when
//! the joined path leaves absDest. Joining never lets an absolute name replace absDest.
Result<std::string> EntryTarget(std::string_view absDest, std::string_view stored, ArchiveKind kind);

//! Text in double quotes with Go-style escapes (%q).
std::string Quote(std::string_view text);

}  // namespace mv::archives
