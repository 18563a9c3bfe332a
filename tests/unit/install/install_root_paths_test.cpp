/*
 * Checks the proposed install root and the search for the nearest existing folder, with the home
 * folder redirected so that the results are predictable.
 */
#include "core/install/install_root_paths.h"

#include <gtest/gtest.h>

#include "core/catalog/manifest.h"
#include "unit/install/temp_tree.h"

namespace mv {
namespace {

using pathrules::PathStyle;
using testing::ScopedEnv;
using testing::ScopedHome;
using testing::TempTree;

TEST(InstallRootPaths, PreferredRootIsMorvelantInTheHomeFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows proposes the drive walk's root, tested with a fake probe in unit/windows";
#endif
  {
    ScopedEnv home("HOME", "/home/alice");
    EXPECT_EQ(preferredWindowsInstallRoot(), "/home/alice/Morvelant");
  }
  // With no home folder the first part of the path is empty, which leaves the root directory as
  // the parent.
  ScopedEnv noHome("HOME", nullptr);
  EXPECT_EQ(preferredWindowsInstallRoot(), "/Morvelant");
}

TEST(InstallRootPaths, ExistingDirOrFallbackClimbsToTheNearestFolder) {
  TempTree t;
  t.dir("a");
  t.file("a/file");
  ScopedHome home(t.dir("home"));
  // Blanks and the last slash are trimmed, then c and b are missing, so the climb ends at a.
  EXPECT_EQ(existingDirOrFallback("  " + t.path("a/b/c") + "/ "), t.path("a"));
  // A file is not accepted as a stopping point; the climb goes on to the folder that holds it.
  EXPECT_EQ(existingDirOrFallback(t.path("a/file/x")), t.path("a"));
  EXPECT_EQ(existingDirOrFallback(t.path("a/./b/../")), t.path("a"));
  // Nothing of the path exists below "/": the home folder, then "/".
  EXPECT_EQ(existingDirOrFallback("relative/never/there"), t.path("home"));
  EXPECT_EQ(existingDirOrFallback(""), t.path("home"));
  // With the home folder gone as well, the file system root is the last resort.
  ScopedHome goneHome(t.path("missing"));
#ifdef _WIN32
  EXPECT_EQ(existingDirOrFallback("relative/never/there"), "C:\\");
#else
  EXPECT_EQ(existingDirOrFallback("relative/never/there"), "/");
#endif
}

}  // namespace
}  // namespace mv
