// The home-folder shorthand in a typed root.
#include <gtest/gtest.h>

#include "core/install/root_input.h"

namespace mv::rootinput {
namespace {

using pathrules::PathStyle;

TEST(RootInput, LeadingTildeBecomesTheHomeFolderOnlyWhereTheExamplesShowIt) {
  struct Case {
    const char* typed;
    const char* home;
    PathStyle style;
    const char* want;
  } cases[] = {
      {"~/Morvelant", "/home/dev", PathStyle::Posix, "/home/dev/Morvelant"},
      {"  ~/Morvelant ", "/home/dev", PathStyle::Posix, "/home/dev/Morvelant"},
      {"~", "/home/dev", PathStyle::Posix, "/home/dev"},
      {"~/", "/home/dev", PathStyle::Posix, "/home/dev/"},
      {"~other/x", "/home/dev", PathStyle::Posix, "~other/x"},   // another user's home is not guessed
      {"/opt/~/x", "/home/dev", PathStyle::Posix, "/opt/~/x"},   // only at the start
      {"~/Morvelant", "", PathStyle::Posix, "~/Morvelant"},     // no home: the rules refuse the "~"
      {"~\\Morvelant", "C:\\Users\\u", PathStyle::Windows, "~\\Morvelant"},
      {"~/Morvelant", "C:\\Users\\u", PathStyle::Windows, "~/Morvelant"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(ExpandHome(c.typed, c.home, c.style), c.want);
  }
}

}  // namespace
}  // namespace mv::rootinput
