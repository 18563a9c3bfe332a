#pragma once
// Lexical path functions in two styles, modelled on Go's path/filepath so that the
// installation rules behave the same on both systems. Nothing here touches the disk.
//
// Windows style: '\' and '/' both separate, volume names ("D:", "\\server\share"), names
// compared ignoring letter case. Posix style: '/' separates, no volumes, case-sensitive.
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/build_settings.h"
#include "base/error.h"
#include "base/text.h"

namespace mv::pathrules {

enum class PathStyle { Windows, Posix };

//! The style of the machine the program runs on.
constexpr PathStyle NativeStyle() { return build::kWindowsPaths ? PathStyle::Windows : PathStyle::Posix; }
//! The preferred separator of the style.
char Separator(PathStyle style = NativeStyle());
bool IsSeparator(char c, PathStyle style = NativeStyle());

//! Shortest equivalent path (Go's filepath.Clean): separators collapse (and become the
//! style's own), "." elements go, ".." removes the element before it, no trailing separator
//! except on a root. An empty path cleans to ".".
std::string Clean(std::string_view path, PathStyle style = NativeStyle());

//! Surrounding Unicode white space trimmed, then Clean: the form every path-taking
//! installation operation works with.
std::string CleanedForm(std::string_view path, PathStyle style = NativeStyle());

//! Joins the non-empty elements with the separator and cleans the result; "" when all are
//! empty. In the Windows style "C:" + "f" gives "C:f" (drive-relative), as Go does.
std::string Join(std::initializer_list<std::string_view> elements, PathStyle style = NativeStyle());
std::string Join(std::string_view a, std::string_view b, PathStyle style = NativeStyle());

//! All but the last element, cleaned (Go's filepath.Dir).
std::string Dir(std::string_view path, PathStyle style = NativeStyle());
//! The last element, trailing separators ignored; "." for "", the separator for a root.
std::string Base(std::string_view path, PathStyle style = NativeStyle());
//! The extension of the last element including its dot, or "".
std::string Ext(std::string_view path, PathStyle style = NativeStyle());
//! Leading volume name: "C:" or "\\server\share" in the Windows style; always "" in Posix.
std::string VolumeName(std::string_view path, PathStyle style = NativeStyle());
bool IsAbs(std::string_view path, PathStyle style = NativeStyle());

//! Lexical relative path from base to target (Go's filepath.Rel). Fails when one is absolute
//! and the other not, the volumes differ, or base has ".." elements left over.
Result<std::string> Rel(std::string_view base, std::string_view target, PathStyle style = NativeStyle());

//! Separators turned into the style's own: '/' -> '\' (Windows) or '\' -> '/' (Posix).
//! Used for relative names written for the other system, such as a catalogue's target_dir.
std::string ToStyleSeparators(std::string_view path, PathStyle style = NativeStyle());

//! Name comparison of the style: ignoring letter case (Unicode simple folding) in Windows,
//! exact in Posix.
bool SameName(std::string_view a, std::string_view b, PathStyle style = NativeStyle());

//! True when the relative path from parent to path is "." or does not climb out with "..".
//! Both are trimmed and cleaned; blank input or a failing Rel answers false.
bool IsInside(std::string_view path, std::string_view parent, PathStyle style = NativeStyle());

//! True when path lies below root and is not root itself (lexically, after cleaning).
bool IsStrictlyInside(std::string_view path, std::string_view root, PathStyle style = NativeStyle());

}  // namespace mv::pathrules
