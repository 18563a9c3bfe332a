#pragma once
// The root that the install-root messages suggest.
#include "base/path_rules.h"

namespace mv {

//! The example root, in the form of the style's default root.
constexpr const char* ExampleRoot(pathrules::PathStyle style = pathrules::NativeStyle()) {
  return style == pathrules::PathStyle::Windows ? "D:\\Morvelant" : "~/Morvelant";
}

}  // namespace mv
