/*
 * Carries out file and folder operations with blocking POSIX calls, mostly turning a failed call's
 * errno into an error that names the path. Open files live in a FileHandle, which owns one
 * descriptor and closes it at the end of its life. Reads and writes retry when a signal interrupts
 * them. Making data durable is a separate step: written bytes need a sync of the file, and new or
 * removed names need a sync of their folder. Functions that take a path generally follow links,
 * unlike those that work by name inside an opened folder.
 */
#include "platform/files.h"
#include "platform/os_file_calls.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/folder_entries.h"

namespace mv::platform {
namespace os {

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

// The umask does not apply to fchmod, as it does to the mode given when a file is created.
Result<void> SetExactMode(FileHandle& file, unsigned mode) {
  if (::fchmod(file.Descriptor(), mode) != 0) return Fail(OsError("chmod", file.Path(), errno));
  return {};
}

// Only the permission, set-id and sticky bits; the file type is masked off.
Result<unsigned> ModeOf(const FileHandle& file) {
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) return Fail(OsError("stat", file.Path(), errno));
  return static_cast<unsigned>(st.st_mode & 07777);
}

Result<bool> HardLinkIn(const FileHandle& fromFolder, std::string_view from, const FileHandle& toFolder,
                        std::string_view to) {
  // linkat never replaces an existing name, so the old entry has to go first. It stays gone even
  // when the link then fails.
  MV_TRY(RemoveFileIn(toFolder, to));
  // No AT_SYMLINK_FOLLOW: a link swapped in at `from` gets a second name as a link, never
  // its target.
  if (::linkat(fromFolder.Descriptor(), std::string(from).c_str(), toFolder.Descriptor(), std::string(to).c_str(), 0) ==
      0)
    return true;
  const int err = errno;
  // These mean that a link cannot be made here, for instance across file systems (EXDEV) or past
  // the link limit (EMLINK). False lets the caller choose another way; other errors are real
  // failures.
  if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == EXDEV || err == ENOSYS) return false;
  return Fail(OsError("link", portable::Joined(toFolder.Path(), to, '/'), err));
}

}  // namespace os

// An error from close is lost here; a caller who needs it must use Close first.
FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

// write may take only part of the data: if it takes 6 of 10 bytes, the next pass sends the other 4
// from p + 6. After an error, part of the data may already be in the file.
Result<void> FileHandle::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(OsError("write", path_, errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

// Returns what one read gives, which may be less than size. For a size above zero, 0 means the end
// of the file.
Result<size_t> FileHandle::ReadSome(void* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(OsError("read", path_, errno));
  }
}

// Reads until size bytes are in or the file ends, so a short count means the end: 100 bytes asked
// at offset 950 of a 1000-byte file give 50. The handle's own position does not move.
Result<size_t> FileHandle::ReadAt(void* data, size_t size, int64_t offset) {
  auto* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd_, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OsError("read", path_, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

// Moves data and offset on together after a partial write, and leaves the handle's own position
// alone.
Result<void> FileHandle::WriteAt(const void* data, size_t size, int64_t offset) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::pwrite(fd_, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OsError("write", path_, errno));
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<int64_t> FileHandle::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(OsError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

// Goes through the parent folder so that the last name gets OpenForReadIn's checks: no link,
// regular files only. Links in the parent part are followed, and a bare name is looked up in the
// current folder.
Result<FileHandle> OpenForRead(const std::string& path) {
  auto [parent, name] = SplitLast(path);
  FileHandle folder = MV_TRY(OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", MissingFolders::Refuse));
  FileHandle file = MV_TRY(OpenForReadIn(folder, name));
  ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

Result<void> FileHandle::Close() {
  int fd = fd_;
  // Cleared before closing, so the destructor cannot close the same number again, even after a
  // failed close. By then another thread could have been given it for a new file. A second Close
  // does nothing and succeeds.
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Fail(OsError("close", path_, errno));
  return {};
}

// fdatasync also writes the metadata needed to read the data back, such as a new size, but may
// leave out times.
Result<void> SyncData(FileHandle& file) {
  if (::fdatasync(file.Descriptor()) != 0) return Fail(OsError("sync", file.Path(), errno));
  return {};
}

// Only starts the writing and ignores errors. It makes nothing durable, so a sync is still needed;
// a length of 0 means up to the end of the file.
void StartWriteback(FileHandle& file, int64_t offset, int64_t length) {
  ::sync_file_range(file.Descriptor(), offset, length, SYNC_FILE_RANGE_WRITE);
}

// Makes created, renamed and removed names durable; the files' contents need their own sync.
Result<void> SyncFolder(const FileHandle& folder) {
  if (::fsync(folder.Descriptor()) != 0) return Fail(OsError("sync", folder.Path(), errno));
  return {};
}

Result<void> SyncFileSystemOf(const std::string& path) {
  FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
  if (!folder.Valid()) return Fail(OsError("open", path, errno));
  // syncfs waits for the write-back of the whole file system (not only of this process), and
  // reports a write-back error (EIO, ENOSPC) raised on it since the descriptor was opened.
  if (::syncfs(folder.Descriptor()) != 0) return Fail(OsError("sync", path, errno));
  return {};
}

// Makes missing parents first: with only "/a" there, "/a/b/c" makes b, then c. A folder that
// already exists, also through a link, is accepted with its mode unchanged.
Result<void> EnsureFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, ENOTDIR));
  }
  auto slash = path.find_last_of('/');
  // The recursion stops at a path without a slash or directly below the root. For "/a/b/" this
  // call makes the folder itself, and the mkdir below then meets EEXIST, which is accepted.
  if (slash != std::string::npos && slash > 0) MV_TRY(EnsureFolder(path.substr(0, slash)));
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Another writer may have made it in between.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, err));
  }
  // The umask can only take bits away from 0755, but a default ACL on the parent decides in
  // its place; the folder is opened without following a link and its mode checked itself.
  FileHandle made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
  if (!made.Valid()) return Fail(OsError("open", path, errno));
  if (::fstat(made.Descriptor(), &st) != 0) return Fail(OsError("stat", path, errno));
  // For example 0775 & 07022 is 020, so the mode becomes 0755; a stricter one such as 0700 is
  // kept.
  if ((st.st_mode & 07022) != 0 && ::fchmod(made.Descriptor(), st.st_mode & 0755) != 0)
    return Fail(OsError("chmod", path, errno));
  return {};
}

// Follows links, unlike OpenForRead, and refuses a file larger than maxBytes.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), path);
  if (!file.Valid()) return Fail(OsError("open", path, errno));
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) return Fail(OsError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(OsError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Error(fmt::format("读取 {} 失败：不是普通文件", path), ErrorCode::Io));
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return Fail(OsError("read", path, EFBIG));
  // The limit is passed on because the file may grow after the size check, and some files, such as
  // those in /proc, report size 0 yet have content.
  return portable::ReadAtMost(file, path, maxBytes);
}

Result<std::vector<std::string>> ListFolder(const std::string& path) {
  FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
  if (!folder.Valid()) return Fail(OsError("open", path, errno));
  return FolderEntries(folder.Descriptor(), path);
}

Result<std::string> CurrentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return Fail(Error(fmt::format("无法获取当前目录：{}", OsErrorText(errno)), ErrorCode::Io));
  return std::string(buf);
}

// Links are followed, so one whose target is gone counts as Missing. So does a path that runs
// through a plain file, which gives ENOTDIR.
Result<PathKind> KindOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
    return Fail(Error(fmt::format("{}: {}", path, OsErrorText(errno)), ErrorCode::Io));
  }
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

// A missing path is an error here, unlike in KindOfPath. When the link is not followed, its kind
// is Other and its size is the length of the target text.
Result<EntryInfo> InspectEntry(const std::string& path, LinkAtPath link) {
  struct stat st {};
  const bool follow = link == LinkAtPath::Follow;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return Fail(OsError(follow ? "stat" : "lstat", path, errno));
  EntryInfo info;
  info.kind = S_ISDIR(st.st_mode) ? PathKind::Folder : S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
  info.size = static_cast<int64_t>(st.st_size);
  info.permissions = st.st_mode & 07777;
  info.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return info;
}

Result<void> MarkModifiedNow(const std::string& path) {
  // Null times set both access and modification time to now; a link is followed to its target.
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return Fail(OsError("touch", path, errno));
  return {};
}

// Works for a path that does not exist yet by climbing to the nearest existing ancestor: with only
// "/data" there, "/data/new/x" fails twice and then measures "/data". f_bavail counts the blocks
// open to ordinary users, in units of f_frsize.
Result<int64_t> FreeSpaceAt(const std::string& path) {
  std::string at = path.empty() ? std::string(".") : path;
  for (;;) {
    struct statvfs vfs {};
    if (::statvfs(at.c_str(), &vfs) == 0)
      return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    const int err = errno;
    // "." and "/" have no further parent to try, so the climb ends there.
    if ((err != ENOENT && err != ENOTDIR) || at == "." || at == "/") return Fail(OsError("statvfs", at, err));
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    const size_t slash = at.rfind('/');
    // "new" becomes ".", "/new" becomes "/" and "a/b" becomes "a".
    at = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
  }
}

Result<FolderAccess> InspectFolder(const std::string& path) {
  FolderAccess access;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    // A missing folder is a normal answer, not an error: access goes back as it was constructed.
    if (errno == ENOENT || errno == ENOTDIR) return access;
    return Fail(OsError("stat", path, errno));
  }
  access.exists = true;
  // The effective user counts, since that is whose rights file access uses.
  access.ownedByUser = st.st_uid == ::geteuid();
  access.ownedBySystem = st.st_uid == 0;
  // Write permission for the group is enough to set this.
  access.writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  access.sticky = (st.st_mode & S_ISVTX) != 0;
  return access;
}

// An unset or empty HOME falls back to the user database; an empty result means neither gave a
// folder.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "";
}

// "/a/b" gives "/a" and "b", "/b" gives "/" and "b", and "b" gives an empty parent, which callers
// turn into ".". A trailing slash leaves the name empty, so callers trim it first where that
// matters.
std::pair<std::string, std::string> SplitLast(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string parent(path.substr(0, slash));
  if (parent.empty()) parent = "/";
  return {parent, std::string(path.substr(slash + 1))};
}

}  // namespace mv::platform
