/*
 * Tests replacing an installed product folder with a prepared tree, and the repair of a
 * replacement that was cut short. Three sibling folders matter: the product itself, a scratch
 * folder holding the new tree and an aside folder holding the old one. Each swap or recovery test
 * lays out some of them, makes one call to SwapIn or Recover, then reads the product back and
 * checks that no helper folder remains.
 */
#include "core/service/installation/patch_swap.h"

#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::patchswap {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

using Tree = std::map<std::string, std::string>;

// A missing folder reads as an empty tree, where the iterator would throw. Only regular files
// count, so empty folders go unseen.
Tree treeOf(const std::string& dir) {
  Tree out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path().string());
  return out;
}

void writeTree(const std::string& dir, const Tree& files) {
  for (const auto& [rel, content] : files) WriteFile(dir + "/" + rel, content);
}

const Tree kOld = {{"a.txt", "old a"}, {"lib/gone.txt", "old only"}, {".mv_installed_version", "1.0\n"}};
const Tree kOldUnstamped = {{"a.txt", "old a"}, {"lib/gone.txt", "old only"}};
// Carries no stamp, so one found after a swap was written by SwapIn. Each tree also has a file the
// other lacks, which makes a mix of the two visible.
const Tree kNew = {{"a.txt", "new a"}, {"lib/added.txt", "new only"}};

// The members are public because the lambdas in the recovery cases reach them through a
// PatchSwapTest reference, which protected access would not allow.
class PatchSwapTest : public ::testing::Test {
 public:
  TempDir tmp;  // first: the paths below are made from it
  std::string root = tmp / "root";
  std::string target = root + "/Tools/JDK";
  std::string scratch = root + "/Tools/.JDK.mvpatch-new";
  std::string aside = root + "/Tools/.JDK.mvpatch-old";
};

TEST_F(PatchSwapTest, TheScratchAndAsideFoldersAreHiddenBesideTheProduct) {
  EXPECT_EQ(ScratchFolder(target), testing::SystemPath(scratch));
  // A trailing slash must not change the name that is derived.
  EXPECT_EQ(AsideFolder(target + "/"), testing::SystemPath(aside));
}

TEST_F(PatchSwapTest, SwapInPutsTheNewTreeInPlaceWithTheStampLast) {
  writeTree(target, kOld);
  writeTree(scratch, kNew);
  auto swapped = SwapIn(root, target, "2.0");
  ASSERT_TRUE(swapped) << swapped.error().Chain();
  Tree expected = kNew;
  expected[".mv_installed_version"] = "2.0\n";
  EXPECT_EQ(treeOf(target), expected);
  EXPECT_FALSE(fs::exists(scratch));
  EXPECT_FALSE(fs::exists(aside));
}

TEST_F(PatchSwapTest, ASwapThatCannotBringTheNewTreeInPutsTheOldOneBackWithItsStamp) {
  writeTree(target, kOld);  // no scratch tree to bring in
  // Without a scratch tree the swap cannot finish, so the old tree must be in place again
  // afterwards, stamp included.
  EXPECT_FALSE(SwapIn(root, target, "2.0"));
  EXPECT_EQ(treeOf(target), kOld);
  EXPECT_FALSE(fs::exists(aside));
}

// Each state a kill between two steps of the swap leaves; recovery makes one whole tree of it.
TEST_F(PatchSwapTest, RecoveryLeavesTheOldTreeOrTheNewOneNeverAMix) {
  struct Case {
    const char* name;
    std::function<void(PatchSwapTest&)> leave;
    Tree after;
  } cases[] = {
      {"nothing left over", [](PatchSwapTest& t) { writeTree(t.target, kOld); }, kOld},
      {"killed while the scratch tree was built",
       [](PatchSwapTest& t) {
         writeTree(t.target, kOld);
         writeTree(t.scratch, {{"a.txt", "half"}});
       },
       kOld},
      {"killed after an older program dropped the stamp first",
       [](PatchSwapTest& t) {
         // Recovery keeps this tree as it finds it and does not make up the missing stamp.
         writeTree(t.target, kOldUnstamped);
         writeTree(t.scratch, kNew);
       },
       kOldUnstamped},
      {"killed with the old tree aside and nothing in place",
       [](PatchSwapTest& t) {
         // The scratch tree is complete here, yet the old tree is the one that returns.
         writeTree(t.aside, kOld);
         writeTree(t.scratch, kNew);
       },
       kOld},
      {"killed with the new tree in and the old one aside",
       [](PatchSwapTest& t) {
         writeTree(t.target, kNew);
         writeTree(t.aside, kOld);
       },
       kNew},
      {"killed while the old tree was removed",
       [](PatchSwapTest& t) {
         writeTree(t.target, kNew);
         // Part of the old tree is already gone, so putting it back would lose lib/gone.txt; the
         // new tree in place has to win.
         writeTree(t.aside, {{"a.txt", "old a"}});
       },
       kNew},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases use the same folders, so leftovers of the previous one must go first.
    fs::remove_all(root);
    c.leave(*this);
    auto recovered = Recover(root, target);
    ASSERT_TRUE(recovered) << recovered.error().Chain();
    EXPECT_EQ(treeOf(target), c.after);
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_FALSE(fs::exists(aside));
  }
}

}  // namespace
}  // namespace mv::patchswap
