// flock(2): held by the open file description, released by the system when the process ends
// however it ends, so a killed writer never leaves the folder locked.
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <fmt/format.h>

namespace mv::platform {

FileLock::~FileLock() {
  if (file_.Valid()) ::flock(file_.Descriptor(), LOCK_UN);
}

Result<FileLock> TryLockFileIn(const FileHandle& folder, std::string_view name) {
  const std::string plain(name);
  if (plain.empty() || plain == "." || plain == ".." || plain.find('/') != std::string::npos)
    return Fail(Error(fmt::format("拒绝文件名 {:?}", name), ErrorCode::PathEscape));
  const std::string shown = folder.Path().empty() ? plain : folder.Path() + "/" + plain;
  int fd = -1;
  for (int attempt = 0; attempt < 3 && fd < 0; ++attempt) {
    // Read-only is enough for flock, and works on a lock file another user made. Without
    // waiting: a FIFO planted under the name would hold the open until a writer came.
    fd = ::openat(folder.Descriptor(), plain.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) break;
    if (errno != ELOOP) return Fail(OsError("open", shown, errno));
    // A link planted under the name goes as a link.
    if (::unlinkat(folder.Descriptor(), plain.c_str(), 0) != 0 && errno != ENOENT)
      return Fail(OsError("unlink", shown, errno));
  }
  if (fd < 0) return Fail(OsError("open", shown, ELOOP));
  FileHandle file(fd, shown);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(OsError("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return Fail(NotALockFile(shown));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return Fail(Error(fmt::format("{} 已被锁定", shown), ErrorCode::Busy));
    return Fail(OsError("lock", shown, errno));
  }
  return FileLock(std::move(file));
}

}  // namespace mv::platform
