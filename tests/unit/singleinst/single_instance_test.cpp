/*
 * Exercises the guard that lets one running instance own an endpoint folder while later starts ask
 * it to show its window. The first Guard to acquire listens on a socket in the folder; another
 * Guard on that folder fails to acquire and calls SignalExisting, which runs the action given to
 * WatchShowRequests. Tests cover early requests, release, crashed owners, other users and
 * unsuitable folders. The later ones check how DefaultEndpointDir picks a private folder, using
 * child processes to act as other users.
 */
#include "platform/single_instance.h"

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace mv::singleinst {
namespace {

using namespace std::chrono_literals;

// The endpoint folder must be private, as $XDG_RUNTIME_DIR is.
class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0); }

  template <typename Pred>
  static bool eventually(Pred pred) {
    // Polls for about 2 seconds (200 × 10 ms), then tries once more, so a condition met during the
    // last sleep still counts. Requests arrive asynchronously, so a direct check could run too
    // early.
    for (int i = 0; i < 200; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return pred();
  }

  mv::testing::TempDir dir;
};

TEST_F(SingleInstanceTest, SecondStartFindsTheGuardTakenAndShowsTheFirstWindow) {
  Guard first(dir.path());
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);
  std::atomic<int> shown{0};
  first.WatchShowRequests([&] { shown++; });

  Guard second(dir.path());
  auto [noRelease, secondAcquired] = second.TryAcquire();
  EXPECT_FALSE(secondAcquired);
  noRelease();  // a do-nothing release must not disturb the owner
  second.SignalExisting();
  EXPECT_TRUE(eventually([&] { return shown == 1; }));

  second.SignalExisting();
  EXPECT_TRUE(eventually([&] { return shown == 2; }));
  release();
}

TEST_F(SingleInstanceTest, RequestsBeforeRegistrationCollapseIntoOneShow) {
  Guard first(dir.path());
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);

  Guard second(dir.path());
  second.SignalExisting();
  second.SignalExisting();
  // Both requests must have arrived before the action is registered. One that came in afterwards
  // would run the action by itself, and shown could reach 2.
  ASSERT_TRUE(eventually([&] { return first.RequestsReceived() == 2; }));

  std::atomic<int> shown{0};
  first.WatchShowRequests([&] { shown++; });
  EXPECT_EQ(shown, 1);  // served at once, on the registering thread
  // Leaves time for a wrong second show to turn up; a count that should stay put cannot be polled
  // for.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shown, 1);
  release();
}

TEST_F(SingleInstanceTest, NoRequestMeansNoShowAtRegistration) {
  Guard first(dir.path());
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);
  int shown = 0;
  first.WatchShowRequests([&] { shown++; });
  first.WatchShowRequests(nullptr);  // an empty action changes nothing
  EXPECT_EQ(shown, 0);
  release();
}

TEST_F(SingleInstanceTest, ReleaseMakesTheNextStartTheFirstAndIsIdempotent) {
  {
    Guard first(dir.path());
    auto [release, acquired] = first.TryAcquire();
    ASSERT_TRUE(acquired);
    release();
    release();
    // The released guard is still in scope here, so it is the release call and not the destructor
    // that frees the place.
    Guard next(dir.path());
    EXPECT_TRUE(next.TryAcquire().second);
  }
  // Dropping the guard object releases as well.
  {
    Guard first(dir.path());
    // The returned release action is not called; the guard leaves scope at the closing brace
    // instead.
    ASSERT_TRUE(first.TryAcquire().second);
  }
  Guard next(dir.path());
  EXPECT_TRUE(next.TryAcquire().second);
}

TEST_F(SingleInstanceTest, StaleEndpointLeftByACrashDoesNotBlockTheNextStart) {
  // A socket file with no listener behind it, as a killed instance leaves it.
  Guard probe(dir.path());
  // The probe never acquires; it only tells where the socket file belongs.
  const std::string path = probe.SocketPath();
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // Closing a Unix socket does not remove the file that bind made, so the path stays taken with
  // nobody listening.
  close(fd);

  Guard next(dir.path());
  auto [release, acquired] = next.TryAcquire();
  ASSERT_TRUE(acquired);
  std::atomic<int> shown{0};
  next.WatchShowRequests([&] { shown++; });
  Guard(dir.path()).SignalExisting();
  EXPECT_TRUE(eventually([&] { return shown == 1; }));
  release();
}

TEST_F(SingleInstanceTest, StartAfterAKilledInstanceBecomesTheFirst) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  // The owner has to be a separate process, because only then can it be killed without running its
  // destructors.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Guard owner(dir.path());
    char acquired = owner.TryAcquire().second ? '1' : '0';
    (void)!write(ready[1], &acquired, 1);
    // Keeps the child alive and holding the guard until the parent's SIGKILL.
    pause();
    _exit(0);
  }
  char acquired = 0;
  // Blocks until the child has reported, so the attempt below cannot come before the child's own.
  ASSERT_EQ(read(ready[0], &acquired, 1), 1);
  EXPECT_EQ(acquired, '1');
  close(ready[0]);
  close(ready[1]);

  EXPECT_FALSE(Guard(dir.path()).TryAcquire().second);
  kill(child, SIGKILL);
  // Waits until the child is really gone; kill only sends the signal, and the next start could
  // otherwise still meet the old owner.
  waitpid(child, nullptr, 0);

  Guard next(dir.path());
  auto [release, nowFirst] = next.TryAcquire();
  EXPECT_TRUE(nowFirst);
  release();
}

TEST_F(SingleInstanceTest, RequestFromAnotherUserIsIgnored) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Guard first(dir.path());
  auto [release, acquired] = first.TryAcquire();
  ASSERT_TRUE(acquired);
  std::atomic<int> shown{0};
  first.WatchShowRequests([&] { shown++; });
  // Open the way to the socket so that only the peer check stands between.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(first.SocketPath().c_str(), 0777), 0);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first, since after setuid the process no longer has the right to change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, first.SocketPath().c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
    (void)!send(fd, "show\n", 5, MSG_NOSIGNAL);
    close(fd);
    // _exit skips destructors, so the child does not tear down its copies of the parent's guard
    // and temporary folder.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  // Status 2 means the user switch failed and 3 that the connection failed. Only 0 shows that the
  // other user did reach the socket, without which an unchanged count would prove nothing.
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(shown, 0);

  // A folder with mode 0755 is not accepted as an endpoint, so it is made private again before the
  // next Guard uses it. The request that follows shows that the listener still serves its own user
  // after ignoring another.
  chmod(dir.path().c_str(), 0700);
  Guard(dir.path()).SignalExisting();
  EXPECT_TRUE(eventually([&] { return shown == 1; }));
  release();
}

TEST_F(SingleInstanceTest, FolderOthersCanEnterIsNotUsedAndTheProgramRunsUnguarded) {
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  Guard first(dir.path());
  Guard second(dir.path());
  // Both starts count as first, because without a usable folder neither can learn of the other.
  EXPECT_TRUE(first.TryAcquire().second);
  EXPECT_TRUE(second.TryAcquire().second);
  struct stat st{};
  EXPECT_NE(lstat(first.SocketPath().c_str(), &st), 0) << "nothing is created in a shared folder";
}

TEST(SingleInstanceDefaultDir, UsesAPrivateRuntimeFolderElseOneInTheUsersCache) {
  mv::testing::TempDir runtime;
  chmod(runtime.path().c_str(), 0700);
  setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
  EXPECT_EQ(DefaultEndpointDir(), runtime.path());

  chmod(runtime.path().c_str(), 0755);  // not private: fall back
  mv::testing::TempDir cache;
  // Neither nested nor cache exists yet, so the missing parents have to be created too.
  setenv("XDG_CACHE_HOME", (cache.path() + "/nested/cache").c_str(), 1);
  const std::string fallback = DefaultEndpointDir();
  EXPECT_EQ(fallback, cache.path() + "/nested/cache/morvelant-downloader");
  struct stat st{};
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // Our own folder with looser bits is made private again.
  ASSERT_EQ(chmod(fallback.c_str(), 0755), 0);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(DefaultEndpointDir(), fallback);
  ASSERT_EQ(lstat(fallback.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The environment belongs to the whole process; a value left behind would point later tests at a
  // deleted folder.
  unsetenv("XDG_CACHE_HOME");
}

// Runs fn in a child process as the given user; the child's exit status is the result.
template <typename Fn>
int runAs(uid_t uid, Fn fn) {
  pid_t child = fork();
  if (child == 0) {
    // Supplementary groups and the group are dropped while the process is still root, and the user
    // last, after which neither could be changed.
    if (setgroups(0, nullptr) != 0 || setgid(uid) != 0 || setuid(uid) != 0) _exit(100);
    _exit(fn());
  }
  int status = 0;
  waitpid(child, &status, 0);
  // 100 (user switch failed) and 101 (child did not exit normally) lie outside the 0 to 4 that the
  // callbacks return, so a setup failure is not taken for a result.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// Another local user prepares every shared place the endpoint might go; the user still gets
// a folder of their own, and a second start still finds the first.
TEST(SingleInstanceDefaultDir, FoldersAnotherUserMadeNeverLeaveTheProgramUnguarded) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as two other users";
  constexpr uid_t kUser = 4242;
  constexpr uid_t kOther = 65534;
  mv::testing::TempDir shared;  // stands for /tmp
  // Like /tmp: everybody may create entries, but the sticky bit stops users from removing those of
  // others.
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  mv::testing::TempDir home;
  ASSERT_EQ(chown(home.path().c_str(), kUser, kUser), 0);

  const std::string hostileCache = shared.path() + "/cache";
  const std::string hostileRuntime = shared.path() + "/run";
  ASSERT_EQ(runAs(kOther, [&] {
              // With no mask, the modes given to mkdir apply exactly, so 0777 really leaves a
              // folder open to everybody.
              umask(0);
              bool ok = mkdir((shared.path() + "/morvelant-downloader-" + std::to_string(kUser)).c_str(), 0777) == 0 &&
                        mkdir(hostileCache.c_str(), 0777) == 0 &&
                        mkdir((hostileCache + "/morvelant-downloader").c_str(), 0700) == 0 &&
                        mkdir(hostileRuntime.c_str(), 0700) == 0;
              return ok ? 0 : 1;
            }),
            0);

  struct Case {
    const char* name;
    std::string runtime;  // "" unset
    std::string cache;    // "" unset
    std::string expected;
  };
  const Case cases[] = {
      {"nothing set, the temporary folder taken", "", "", home.path() + "/.cache/morvelant-downloader"},
      {"runtime folder of another user", hostileRuntime, "", home.path() + "/.cache/morvelant-downloader"},
      {"cache folder in a shared place", "", hostileCache, home.path() + "/.cache/morvelant-downloader"},
      {"own cache folder not yet made", "", home.path() + "/mine", home.path() + "/mine/morvelant-downloader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own child, so its environment changes end with it. Folders made under
    // home stay on disk, so the second and third cases find the one the first case made.
    int result = runAs(kUser, [&] {
      setenv("HOME", home.path().c_str(), 1);
      setenv("TMPDIR", shared.path().c_str(), 1);
      c.runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
      c.cache.empty() ? unsetenv("XDG_CACHE_HOME") : setenv("XDG_CACHE_HOME", c.cache.c_str(), 1);
      const std::string dir = DefaultEndpointDir();
      if (dir != c.expected) return 1;
      struct stat st{};
      if (lstat(dir.c_str(), &st) != 0 || st.st_uid != kUser || (st.st_mode & 0777) != 0700) return 2;
      Guard first(dir);
      if (!first.TryAcquire().second) return 3;
      // The folder is worked out afresh, as a real second start would do, and must come out the
      // same now that it exists and is in use.
      Guard second(DefaultEndpointDir());
      if (second.TryAcquire().second) return 4;  // the second start must find the first
      return 0;
    });
    EXPECT_EQ(result, 0) << "1: wrong folder, 2: not private, 3: not acquired, 4: unguarded";
  }
}

}  // namespace
}  // namespace mv::singleinst
