/*
 * Runs RemoveTreeBeneath and ResolveExistingPrefix on real folders, files and symbolic links laid
 * out in a TempTree. A removal takes a root and a path relative to it, and the tests look both at
 * the result and at what is left on disk, above all at files outside the target that must keep
 * their content. Failures are told apart by error code: PathEscape for a relative path that is
 * refused, Io for a removal the system stops.
 */
#include "platform/safe_remove.h"

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include "unit/install/temp_tree.h"

namespace fs = std::filesystem;

namespace mv::platform {
namespace {

using testing::readFile;
using testing::snapshot;
using testing::TempTree;

TEST(SafeRemove, RemovesATreeAndTakesLinksAsLinks) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  t.file("keep/precious", "p");
  t.file("root/product/bin/tool", "t");
  t.file("root/product/deep/er/est/f", "f");
  // One link to a folder, one to a file and one to nothing: a removal that followed either of the
  // first two would reach precious, which is read back below.
  t.link("root/product/dirlink", t.path("keep"));
  t.link("root/product/deep/filelink", t.path("keep/precious"));
  t.link("root/product/dangling", t.path("nowhere"));
  t.file("root/other/x", "x");

  ASSERT_TRUE(RemoveTreeBeneath(t.path("root"), "product"));
  EXPECT_FALSE(fs::exists(t.path("root/product")));
  EXPECT_EQ(readFile(t.path("keep/precious")), "p");
  EXPECT_EQ(readFile(t.path("root/other/x")), "x");
  // Nothing there any more: success.
  EXPECT_TRUE(RemoveTreeBeneath(t.path("root"), "product"));
  // Neither part of this path exists, so a gap before the last name counts as already removed too.
  EXPECT_TRUE(RemoveTreeBeneath(t.path("root"), "missing/deeper"));
}

TEST(SafeRemove, RemovesAFileOrALinkAtTheTarget) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  t.file("keep/precious", "p");
  t.file("root/file", "f");
  t.link("root/link", t.path("keep"));
  ASSERT_TRUE(RemoveTreeBeneath(t.path("root"), "file"));
  ASSERT_TRUE(RemoveTreeBeneath(t.path("root"), "link"));
  EXPECT_EQ(snapshot(t.path("root")).size(), 0u);
  EXPECT_EQ(readFile(t.path("keep/precious")), "p");
}

TEST(SafeRemove, NeverWalksThroughALinkOnTheWayDown) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  t.file("outside/product/keep", "k");
  t.dir("root");
  // via is a plain name, but it is a link partway down: via/product leads to outside/product, so
  // the call has to fail before it deletes anything.
  t.link("root/via", t.path("outside"));
  auto refused = RemoveTreeBeneath(t.path("root"), "via/product");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Code(), ErrorCode::PathEscape);
  EXPECT_EQ(readFile(t.path("outside/product/keep")), "k");
}

TEST(SafeRemove, RefusesRelativePathsThatAreNotPlainNames) {
  TempTree t;
  t.file("root/a/f");
  t.file("sibling/f");
  // a/../../sibling goes one down and two up, to the folder beside root. a//f and a/. would stay
  // inside root and are refused all the same.
  for (const char* relative : {"", "..", "../sibling", "a/../../sibling", "/etc", "a//f", ".", "a/."}) {
    SCOPED_TRACE(relative);
    auto refused = RemoveTreeBeneath(t.path("root"), relative);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().Code(), ErrorCode::PathEscape);
  }
  EXPECT_TRUE(fs::exists(t.path("root/a/f")));
  EXPECT_TRUE(fs::exists(t.path("sibling/f")));
}

// Permissions do not bind the superuser, so under root the removal runs as an ordinary user.
TEST(SafeRemove, AFailurePartWayIsReportedAndLeavesTheRest) {
#ifdef _WIN32
  GTEST_SKIP() << "POSIX permission bits and fork(); Windows files take their folder's access list";
#else
  constexpr uid_t kNobody = 65534;
  TempTree t;
  t.file("root/product/locked/f", "f");
  if (::geteuid() == 0) {
    // Deleting an entry needs write access to its folder, so the tree goes to the user that the
    // child process will run as.
    ASSERT_EQ(::chown(t.root().c_str(), kNobody, kNobody), 0);
    for (auto& e : fs::recursive_directory_iterator(t.root()))
      ASSERT_EQ(::lchown(e.path().c_str(), kNobody, kNobody), 0);
  }
  // Without the write bit f cannot be unlinked from locked, while read and execute still let the
  // removal list the folder.
  fs::permissions(t.path("root/product/locked"), fs::perms::owner_read | fs::perms::owner_exec);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: once setuid has given up root, setgid would no longer be permitted.
    if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) _exit(3);
    auto failed = RemoveTreeBeneath(t.path("root"), "product");
    // A failed expectation in the child would not reach the parent, so the outcome travels as the
    // exit status. failed is true when the removal succeeded, hence 1.
    _exit(failed ? 1 : failed.error().Code() == ErrorCode::Io ? 0 : 2);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: reported as removed, 2: another error code, 3: no unprivileged user";
  EXPECT_EQ(readFile(t.path("root/product/locked/f")), "f");
#endif
}

TEST(SafeRemove, ResolveExistingPrefix) {
#ifdef _WIN32
  GTEST_SKIP() << "std::filesystem cannot make links with MinGW; junctions are tested in unit/windows";
#endif
  TempTree t;
  t.dir("real/sub");
  t.link("alias", t.path("real"));
  // The temporary folder may itself lie behind a link, so the expected paths start from the
  // resolved form of real.
  const std::string real = ResolveExistingPrefix(t.path("real"));
  EXPECT_EQ(ResolveExistingPrefix(t.path("alias/sub")), real + "/sub");
  EXPECT_EQ(ResolveExistingPrefix(t.path("alias/missing/x")), real + "/missing/x");
  EXPECT_EQ(ResolveExistingPrefix(t.path("alias/missing/../sub")), real + "/sub");
  EXPECT_EQ(ResolveExistingPrefix(t.path("alias/sub/../..")), ResolveExistingPrefix(t.root()));
  EXPECT_EQ(ResolveExistingPrefix("/"), "/");
}

}  // namespace
}  // namespace mv::platform
