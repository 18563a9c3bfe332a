// The advisory lock processes on one install root take: refused while another open of the
// file holds it (another process, here flock(1)), given back when released, never taken
// through a link.
#include "platform/file_lock.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;

// flock(1) in a process of its own: 0 when it got the lock at once, 1 when it was held.
int otherProcessTries(const std::string& file) {
  const std::string command = "flock -n -E 1 '" + file + "' true";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(FileLock, HeldAgainstEveryOtherOpenUntilReleased) {
  TempDir t;
  auto folder = OpenFolderBeneath(t.path(), "", MissingFolders::Refuse);
  ASSERT_TRUE(folder) << folder.error().Message();
  const std::string file = t / ".lock";
  {
    auto held = TryLockFileIn(*folder, ".lock");
    ASSERT_TRUE(held) << held.error().Message();
    EXPECT_TRUE(held->Held());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

    auto again = TryLockFileIn(*folder, ".lock");
    ASSERT_FALSE(again) << "a second open in the same process";
    EXPECT_EQ(again.error().Code(), ErrorCode::Busy);
    EXPECT_EQ(otherProcessTries(file), 1) << "another process";

    FileLock moved(std::move(*held));
    EXPECT_TRUE(moved.Held());
    EXPECT_FALSE(TryLockFileIn(*folder, ".lock")) << "the lock goes with the move";
  }
  EXPECT_EQ(otherProcessTries(file), 0) << "released with its holder";
  EXPECT_TRUE(TryLockFileIn(*folder, ".lock"));
}

TEST(FileLock, ALinkAtTheNameIsReplacedNotFollowed) {
  TempDir t;
  WriteFile(t / "target", "keep");
  fs::create_directories(t / "root");
  fs::create_symlink(t / "target", t / "root/.lock");
  auto folder = OpenFolderBeneath(t / "root", "", MissingFolders::Refuse);
  ASSERT_TRUE(folder);
  auto held = TryLockFileIn(*folder, ".lock");
  ASSERT_TRUE(held) << held.error().Message();
  EXPECT_FALSE(fs::is_symlink(t / "root/.lock"));
  EXPECT_EQ(ReadFile(t / "target"), "keep");
  EXPECT_EQ(otherProcessTries(t / "target"), 0) << "the link's target was never locked";

  EXPECT_FALSE(TryLockFileIn(*folder, "../x"));
}

}  // namespace
}  // namespace mv::platform
