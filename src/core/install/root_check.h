#pragma once
// The character rules an install root must pass. The root is later created, logged to and
// unpacked into by tools that cope badly with blanks and non-English names.
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"

namespace mv::rootcheck {

//! Success when the trimmed, cleaned path is acceptable; otherwise the first broken rule's
//! message: empty, no specific folder ("." or a lone separator), a blank, a non-ASCII
//! character, or another character outside letters, digits, "_", "-", ".", "/", "\" and a
//! colon at the second position.
Result<void> ValidateInstallRoot(std::string_view path,
                                 pathrules::PathStyle style = pathrules::NativeStyle());

}  // namespace mv::rootcheck
