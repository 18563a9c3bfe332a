// Removal never follows a reparse point: a junction inside the removed tree goes as a link and
// its target survives; a junction on the way to the target refuses the removal.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/install/removal_guards.h"
#include "platform/safe_remove.h"
#include "unit/windows/win_test_support.h"

namespace mv::testing::win {

namespace {

// SetUp builds root\app with a.txt and a junction to sentinel, a folder outside root that holds
// keep.txt. Each test then removes something beneath root and looks for keep.txt, which would be
// gone had the removal passed through the junction. Where no link can be made SetUp skips, and the
// test body does not run.
class ReparseRemoval : public ::testing::Test {
 protected:
  void SetUp() override {
    root = tmp.path() + "\\root";
    sentinel = tmp.path() + "\\sentinel";
    ASSERT_TRUE(MakeFolder(root));
    ASSERT_TRUE(MakeFolder(sentinel));
    ASSERT_TRUE(PutFile(sentinel + "\\keep.txt", "keep"));
    ASSERT_TRUE(MakeFolder(root + "\\app"));
    ASSERT_TRUE(PutFile(root + "\\app\\a.txt", "a"));
    if (!MakeJunction(root + "\\app\\link", sentinel))
      GTEST_SKIP() << "this file system takes neither junctions nor folder links";
  }
  TempDir tmp;
  std::string root, sentinel;
};

TEST_F(ReparseRemoval, JunctionInsideTreeIsRemovedAsLinkAndTargetSurvives) {
  ASSERT_TRUE(platform::RemoveTreeBeneath(root, "app"));
  EXPECT_FALSE(Exists(root + "\\app"));
  EXPECT_TRUE(Exists(sentinel + "\\keep.txt"));
}

TEST_F(ReparseRemoval, GuardedUninstallLeavesJunctionTargetAlone) {
  // Unlike RemoveTreeBeneath, this call takes the full path of the tree and not one relative to
  // root.
  ASSERT_TRUE(pluginextract::removeTreeInsideRoot(root, root + "\\app"));
  EXPECT_FALSE(Exists(root + "\\app"));
  EXPECT_TRUE(Exists(sentinel + "\\keep.txt"));
}

TEST_F(ReparseRemoval, JunctionOnTheWayIsRefused) {
  // The junction is a middle part of this path, so keep.txt could be reached only by following it.
  auto removed = platform::RemoveTreeBeneath(root, "app/link/keep.txt");
  ASSERT_FALSE(removed);
  EXPECT_EQ(removed.error().Code(), ErrorCode::PathEscape);
  EXPECT_TRUE(Exists(sentinel + "\\keep.txt"));
}

TEST_F(ReparseRemoval, JunctionAsTargetGoesAsLink) {
  // Here the junction is the last part and so is itself the thing to remove; a.txt beside it must
  // stay.
  ASSERT_TRUE(platform::RemoveTreeBeneath(root, "app/link"));
  EXPECT_FALSE(Exists(root + "\\app\\link"));
  EXPECT_TRUE(Exists(root + "\\app\\a.txt"));
  EXPECT_TRUE(Exists(sentinel + "\\keep.txt"));
}

}  // namespace
}  // namespace mv::testing::win
