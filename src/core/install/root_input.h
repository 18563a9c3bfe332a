#pragma once
// A root as the user types it: the home-folder shorthand the examples show ("~/Morvelant")
// is written out before any rule looks at the path, so the page, the command line and every
// operation see the same folder.
#include <string>
#include <string_view>

#include "base/path_rules.h"

namespace mv::rootinput {

//! The trimmed text with a leading "~" (alone or before a separator) replaced by home, in the
//! Posix style only; Windows roots keep the character rules' own verdict on "~". Unchanged
//! when home is empty or the text does not start so ("~user/x", "a/~").
std::string ExpandHome(std::string_view text, std::string_view home,
                       pathrules::PathStyle style = pathrules::NativeStyle());

//! ExpandHome with the user's home folder, then the cleaned form: how a root enters the service.
std::string CleanedRoot(std::string_view text);

}  // namespace mv::rootinput
