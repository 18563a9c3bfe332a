// Scratch folders: a new one sweeps what killed runs left of its pattern, and nothing else.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace mv::platform {
namespace {

namespace fs = std::filesystem;
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;

// Holds an flock on a lock file the way a running conversion does.
class HeldLock {
 public:
  // An flock belongs to the open file, not to the process, so this descriptor conflicts with any
  // other open of the lock file, even one made by the same test. LOCK_NB makes a lock that is
  // already held fail the check instead of hanging.
  explicit HeldLock(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
  }
  ~HeldLock() { ::close(fd_); }

 private:
  int fd_;
};

// Sets both times two hours back (7200 seconds). Call it after filling the folder, since adding an
// entry would renew the folder's modification time.
void MakeOld(const std::string& path) {
  struct timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A lock file nobody holds marks a dead run and a held one a live run. Without a lock file the age
// decides: mv-t-old001 goes, mv-t-new001 stays. Links, plain files, folders of another owner and
// names that do not fit the pattern stay, such as mv-t-dead012 with seven characters where the
// template has six.
TEST(ScratchFolder, SweepsOnlyTheLeftoversOfKilledRuns) {
  TempDir t;
  const std::string tmp = t / "tmp";
  WriteFile(t / "outside/keep.txt", "outside");
  // Keeps the locks taken by the layouts until after the sweep.
  std::vector<std::unique_ptr<HeldLock>> held;

  struct Case {
    const char* name;
    std::function<void(const std::string& path)> layout;
    bool survives;
  };
  const Case cases[] = {
      {"mv-t-dead01",
       [&](const std::string& p) {
         WriteFile(p + "/.lock");
         WriteFile(p + "/content/a/big.bin", "half written");
         // Deleting the leftover must remove this link without entering it; outside/keep.txt is
         // checked at the end.
         fs::create_symlink(t / "outside", p + "/content/out");
       },
       false},
      {"mv-t-live01",
       [&](const std::string& p) {
         WriteFile(p + "/.lock");
         WriteFile(p + "/content/f", "in use");
         held.push_back(std::make_unique<HeldLock>(p + "/.lock"));
       },
       true},
      {"mv-t-old001",
       [&](const std::string& p) {
         WriteFile(p + "/content/f");
         MakeOld(p);
       },
       false},
      {"mv-t-new001", [&](const std::string& p) { WriteFile(p + "/content/f"); }, true},
      {"mv-t-link01", [&](const std::string& p) { fs::create_symlink(t / "outside", p); }, true},
      {"mv-t-file01", [&](const std::string& p) { WriteFile(p, "a file"); }, true},
      {"mv-t-other1",
       [&](const std::string& p) {
         WriteFile(p + "/.lock");
         // Giving a folder to another owner takes privileges, so the test needs to run with them.
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
       },
       true},
      {"xx-t-dead01", [&](const std::string& p) { WriteFile(p + "/.lock"); }, true},
      {"mv-t-dead012", [&](const std::string& p) { WriteFile(p + "/.lock"); }, true},
  };
  for (const Case& c : cases) c.layout(tmp + "/" + c.name);

  std::string made = tmp + "/mv-t-XXXXXX";
  auto r = MakeScratchFolder(made);
  ASSERT_TRUE(r) << r.error().Message();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // symlink_status judges the entry itself, so mv-t-link01 counts as the link and not as the
    // folder behind it.
    EXPECT_EQ(fs::exists(fs::symlink_status(tmp + "/" + c.name)), c.survives);
  }
  EXPECT_EQ(ReadFile(t / "outside/keep.txt"), "outside");
  EXPECT_TRUE(fs::is_directory(made));
  EXPECT_NE(made, tmp + "/mv-t-XXXXXX");
}

TEST(ScratchFolder, AFolderInUseSurvivesOtherSweepsAndGoesOnceItsRunIsGone) {
  TempDir t;
  std::string first = t / "mv-u-XXXXXX";
  // The returned result is dropped at once, yet the folder must stay protected from the next
  // sweep, so its lock cannot depend on that result.
  ASSERT_TRUE(MakeScratchFolder(first));
  WriteFile(first + "/content/f", "in use");

  std::string second = t / "mv-u-XXXXXX";
  ASSERT_TRUE(MakeScratchFolder(second));
  EXPECT_EQ(ReadFile(first + "/content/f"), "in use");
  EXPECT_NE(first, second);

  // A killed run leaves its folder and lock file, but no process holds the lock any more.
  const std::string killed = t / "mv-u-killed";
  // The copied lock file is a new file that nobody has locked. The copy is also fresh, so its
  // removal shows that a free lock counts without regard to age.
  fs::copy(first, killed, fs::copy_options::recursive);
  std::string third = t / "mv-u-XXXXXX";
  ASSERT_TRUE(MakeScratchFolder(third));
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(first + "/content/f"));
  EXPECT_TRUE(fs::exists(second));

  // Without the XXXXXX there is nothing to fill in, and the call must fail.
  std::string bad = t / "mv-u-";
  EXPECT_FALSE(MakeScratchFolder(bad));
}

}  // namespace
}  // namespace mv::platform
