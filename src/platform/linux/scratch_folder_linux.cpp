// Scratch folders that outlive a killed process are swept by the next one. Each live folder
// holds an flock on its ".lock" file for as long as it exists, so a sweep from any process
// removes only folders whose process has gone, never one in use.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/safe_remove.h"

namespace mv::platform {
namespace {

constexpr char kLockName[] = ".lock";
constexpr char kNewLockName[] = ".lock-new";
constexpr std::string_view kUnique = "XXXXXX";
// A folder without a lock file is one a process is making right now (its lock follows at
// once) or one left by a program that did not lock: only the latter gets this old.
constexpr time_t kUnlockedGraceSeconds = 60;

// This process's locks, kept open while their folders exist.
std::mutex gLocksMutex;
std::vector<int> gLocks;

// Closes the locks of scratch folders already removed: their lock file has no name left.
void closeLocksOfRemovedFolders() {
  std::erase_if(gLocks, [](int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_nlink > 0) return false;
    ::close(fd);
    return true;
  });
}

struct Claim {
  bool leftover = false;
  int lock = -1;  // held while the leftover is removed, so no other sweep works on it too
};

// Whether name in parent is a leftover: a folder (not a link) of this user whose lock is free,
// or which has no lock file and has not changed for the grace time.
Claim claimLeftover(int parent, const std::string& name) {
  struct stat st {};
  if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return {};
  const int dir = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return {};
  const int lock = ::openat(dir, kLockName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  const int openError = errno;
  ::close(dir);
  if (lock < 0) {
    if (openError != ENOENT) return {};
    return {::time(nullptr) - st.st_mtim.tv_sec > kUnlockedGraceSeconds, -1};
  }
  if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock);
    return {};
  }
  return {true, lock};
}

void sweepLeftovers(const std::string& parent, std::string_view prefix) {
  DIR* listing = ::opendir(parent.c_str());
  if (!listing) return;
  std::vector<std::string> candidates;
  while (const dirent* entry = ::readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name.size() == prefix.size() + kUnique.size() && name.starts_with(prefix)) candidates.emplace_back(name);
  }
  const int parentFd = ::dirfd(listing);
  for (const std::string& name : candidates) {
    Claim claim = claimLeftover(parentFd, name);
    if (!claim.leftover) continue;
    // Best effort: what cannot be removed now is tried again by the next sweep.
    (void)RemoveTreeBeneath(parent, name);
    if (claim.lock >= 0) ::close(claim.lock);
  }
  ::closedir(listing);
}

// Marks folder in use: the lock is taken under another name and then renamed into place, so
// no sweep ever finds the lock file present but not yet held.
Result<void> lockScratchFolder(const std::string& folder) {
  FileHandle dir = MV_TRY(OpenFolderLinkSafe(folder, MissingFolders::Refuse));
  FileHandle lock = MV_TRY(CreateFileIn(dir, kNewLockName, 0600));
  if (::flock(lock.Descriptor(), LOCK_EX) != 0) return Fail(OsError("lock", lock.Path(), errno));
  MV_TRY(RenameIn(dir, kNewLockName, kLockName));
  // A second descriptor of the same open file keeps the lock after the handle closes.
  const int kept = ::fcntl(lock.Descriptor(), F_DUPFD_CLOEXEC, 0);
  if (kept < 0) return Fail(OsError("lock", lock.Path(), errno));
  std::lock_guard guard(gLocksMutex);
  closeLocksOfRemovedFolders();
  gLocks.push_back(kept);
  return {};
}

std::string systemTempFolder() {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  return ec || base.empty() ? std::string("/tmp") : base;
}

}  // namespace

Result<void> MakeScratchFolder(std::string& pattern) {
  auto [parentPart, name] = SplitLast(pattern);
  if (!name.ends_with(kUnique))
    return Fail(Error("scratch folder pattern must end in " + std::string(kUnique), ErrorCode::Invalid));
  const std::string parent = parentPart.empty() ? std::string(pattern.starts_with('/') ? "/" : ".") : parentPart;
  sweepLeftovers(parent, std::string_view(name).substr(0, name.size() - kUnique.size()));

  if (!::mkdtemp(pattern.data())) return Fail(OsError("mkdirtemp", pattern, errno));
  if (auto locked = lockScratchFolder(pattern); !locked) {
    (void)RemoveTreeBeneath(parent, SplitLast(pattern).second);
    return locked;
  }
  return {};
}

Result<std::string> CreateScratchFolder(std::string_view prefix) {
  std::string path = fmt::format("{}/{}XXXXXX", systemTempFolder(), prefix);
  MV_TRY(MakeScratchFolder(path));  // also sweeps what killed runs left
  return path;
}

void SweepScratchLeftovers(std::string_view prefix) { sweepLeftovers(systemTempFolder(), prefix); }

}  // namespace mv::platform
