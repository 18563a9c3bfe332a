// Opens relative to an opened folder with O_NOFOLLOW: a link planted anywhere below the
// folder is removed or refused, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/os_file_calls.h"

namespace mv::platform {
namespace {

// O_NOFOLLOW guards only the last component of a path, so walk opens one name at a time.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool isLinkIn(int dirfd, const std::string& name) {
  struct stat st {};
  return ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Opens (and with Create makes) the folder name inside dirfd without following a link.
Result<FileHandle> openChild(int dirfd, const std::string& name, const std::string& shown, MissingFolders missing) {
  // Stays false for a folder that was already there or that another process made, so its mode is
  // left alone.
  bool made = false;
  // Three passes are just enough for a link under Create: the first unlinks it, the second finds
  // nothing and makes the folder, the third opens it.
  for (int attempt = 0; attempt < 3; attempt++) {
    int fd = ::openat(dirfd, name.c_str(), kFolderFlags);
    if (fd >= 0) {
      FileHandle folder(fd, shown);
      // A default ACL on the parent, not the umask, may have decided the new folder's mode.
      struct stat st {};
      // For example 02775 & 07022 is 02020, not zero, so the new folder is set to 0755; set-id,
      // sticky and foreign write bits all go.
      if (made && ::fstat(fd, &st) == 0 && (st.st_mode & 07022) != 0 && ::fchmod(fd, st.st_mode & 0755) != 0)
        return Fail(OsError("chmod", shown, errno));
      return folder;
    }
    // Kept because the calls below overwrite errno.
    int err = errno;
    // Refuse changes nothing on disk: a missing name and a link both end here.
    if (missing == MissingFolders::Refuse) return Fail(OsError("open", shown, err));
    if (err == ENOENT) {
      if (::mkdirat(dirfd, name.c_str(), 0755) == 0) made = true;
      else if (errno != EEXIST) return Fail(OsError("mkdir", shown, errno));
      continue;
    }
    // ENOTDIR also comes from a plain file, so the entry itself is checked; only a link is
    // removed, and a file in the way stays and fails the call.
    if ((err == ELOOP || err == ENOTDIR) && isLinkIn(dirfd, name)) {
      if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) return Fail(OsError("unlink", shown, errno));
      continue;
    }
    return Fail(OsError("mkdir", shown, err));
  }
  return Fail(OsError("mkdir", shown, EAGAIN));
}

// Goes down from dir one name at a time, so a link at any level meets openChild's check. When
// PlainNames yields no names, the starting folder itself is returned.
Result<FileHandle> walk(FileHandle dir, std::string shown, std::string_view relative, MissingFolders missing) {
  for (const std::string& name : MV_TRY(portable::PlainNames(relative))) {
    shown = portable::Joined(shown, name, '/');
    // The child is opened before dir is replaced, because openat needs the parent's descriptor.
    dir = MV_TRY(openChild(dir.Descriptor(), name, shown, missing));
  }
  return dir;
}

Result<void> checkName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos)
    return Fail(Error(fmt::format("拒绝文件名 {:?}：不能为空、. 、.. 或含 /", name), ErrorCode::PathEscape));
  return {};
}

}  // namespace

// Links within base itself are followed; the no-follow rule starts with the first name below it.
// With Create, base has to be made first, since the open does not create it.
Result<FileHandle> OpenFolderBeneath(const std::string& base, std::string_view relative, MissingFolders missing) {
  if (missing == MissingFolders::Create) MV_TRY(EnsureFolder(base));
  FileHandle dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), base);
  if (!dir.Valid()) return Fail(OsError("open", base, errno));
  return walk(std::move(dir), base, relative, missing);
}

Result<FileHandle> OpenFolderBeneath(const FileHandle& base, std::string_view relative, MissingFolders missing) {
  // A duplicate gives walk a descriptor of its own to close, and the caller's base stays open.
  FileHandle dir(::fcntl(base.Descriptor(), F_DUPFD_CLOEXEC, 0), base.Path());
  if (!dir.Valid()) return Fail(OsError("open", base.Path(), errno));
  return walk(std::move(dir), base.Path(), relative, missing);
}

// Extends the no-follow rule to the last name of path: "/a/b/" is trimmed to "/a/b", then b is
// opened beneath "/a". Links in the parent part are still followed.
Result<FileHandle> OpenFolderLinkSafe(const std::string& path, MissingFolders missing) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  auto [parent, name] = SplitLast(trimmed);
  // With no plain last name to guard, as in "/" or "a/..", the whole path is opened as the base.
  if (name.empty() || name == "." || name == "..") return OpenFolderBeneath(trimmed, "", missing);
  return OpenFolderBeneath(parent.empty() ? std::string(".") : parent, name, missing);
}

Result<FileHandle> CreateFileIn(const FileHandle& folder, std::string_view name, unsigned mode) {
  MV_TRY(checkName(name));
  const std::string n(name);
  const std::string shown = portable::Joined(folder.Path(), name, '/');
  // O_EXCL never opens what is there; whatever is (a read-only file, a link) is unlinked as
  // itself and the name made anew. Trying the create first saves the unlink in a new tree.
  for (int attempt = 0; attempt < 3; attempt++) {
    int fd = ::openat(folder.Descriptor(), n.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) return FileHandle(fd, shown);
    if (errno != EEXIST) return Fail(OsError("open", shown, errno));
    // Without AT_REMOVEDIR this fails on a folder, so a folder under the name is reported, not
    // removed. ENOENT means somebody else removed the entry first, and the create is tried again.
    if (::unlinkat(folder.Descriptor(), n.c_str(), 0) != 0 && errno != ENOENT)
      return Fail(OsError("open", shown, errno));
  }
  return Fail(OsError("open", shown, EEXIST));
}

namespace {

// Opens name for writing without truncation, replacing a link there by a new file.
Result<FileHandle> openWritableIn(const FileHandle& folder, std::string_view name, int mode) {
  MV_TRY(checkName(name));
  const std::string n(name);
  const std::string shown = portable::Joined(folder.Path(), name, '/');
  for (int attempt = 0; attempt < 3; attempt++) {
    int fd = ::openat(folder.Descriptor(), n.c_str(), O_WRONLY | O_CREAT | mode | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
      FileHandle file(fd, shown);
      struct stat st {};
      // O_NOFOLLOW stops links but not devices and other special files, so the opened descriptor
      // is checked before it is handed out.
      if (::fstat(fd, &st) != 0) return Fail(OsError("stat", shown, errno));
      if (S_ISREG(st.st_mode)) return file;
      return Fail(OsError("open", shown, EISDIR));
    }
    if (errno != ELOOP || !isLinkIn(folder.Descriptor(), n)) return Fail(OsError("open", shown, errno));
    if (::unlinkat(folder.Descriptor(), n.c_str(), 0) != 0 && errno != ENOENT)
      return Fail(OsError("unlink", shown, errno));
  }
  return Fail(OsError("open", shown, ELOOP));
}

}  // namespace

// The kernel moves each write to the current end of the file. On Linux pwrite does so too,
// whatever offset it gets, so WriteAt cannot place data through this handle.
Result<FileHandle> OpenForAppendIn(const FileHandle& folder, std::string_view name) {
  return openWritableIn(folder, name, O_APPEND);
}

// Existing content stays and writing starts at offset 0: 4 bytes written over a 10-byte file leave
// its last 6 in place.
Result<FileHandle> OpenForWriteIn(const FileHandle& folder, std::string_view name) {
  return openWritableIn(folder, name, 0);
}

Result<FileHandle> OpenForReadIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  const std::string shown = portable::Joined(folder.Path(), name, '/');
  // O_NONBLOCK keeps a FIFO under the name from holding the open until a writer comes. A link
  // makes the open fail and is left where it is.
  FileHandle file(::openat(folder.Descriptor(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC),
                  shown);
  if (!file.Valid()) return Fail(OsError("open", shown, errno));
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) return Fail(OsError("stat", shown, errno));
  if (!S_ISREG(st.st_mode)) return Fail(Error(fmt::format("读取 {} 失败：不是普通文件", shown), ErrorCode::Io));
  // Back to blocking reads for a regular file.
  ::fcntl(file.Descriptor(), F_SETFL, ::fcntl(file.Descriptor(), F_GETFL) & ~O_NONBLOCK);
  return file;
}

// A name that is already gone counts as removed, and a link is removed as itself.
Result<void> RemoveFileIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  if (::unlinkat(folder.Descriptor(), std::string(name).c_str(), 0) != 0 && errno != ENOENT)
    return Fail(OsError("remove", portable::Joined(folder.Path(), name, '/'), errno));
  return {};
}

// Succeeds only once the removal has been synced, or when there is no real folder at folderPath to
// remove from.
Result<void> RemoveFileDurably(const std::string& folderPath, std::string_view name) {
  MV_TRY(checkName(name));
  auto folder = OpenFolderLinkSafe(folderPath, MissingFolders::Refuse);
  if (!folder) {
    // lstat follows a link when the path ends in a slash, so the slashes go first.
    std::string trimmed = folderPath;
    while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
    struct stat st {};
    if (::lstat(trimmed.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {};
    } else if (S_ISLNK(st.st_mode)) {
      // A link in the folder's place is not entered, so nothing behind it is removed.
      return {};
    }
    // The folder exists or cannot be examined, so the first error from opening it is the one to
    // report.
    return std::unexpected(std::move(folder).error());
  }
  MV_TRY(RemoveFileIn(*folder, name));
  // An unlink survives a crash only after the folder is synced. This also runs when the file was
  // already gone, which covers an earlier removal that was never synced.
  return SyncFolder(*folder);
}

Result<void> RenameIn(const FileHandle& folder, std::string_view from, std::string_view to) {
  MV_TRY(checkName(from));
  MV_TRY(checkName(to));
  // An existing file under the new name is replaced in one step, so other processes see either the
  // old file or the new one.
  if (::renameat(folder.Descriptor(), std::string(from).c_str(), folder.Descriptor(), std::string(to).c_str()) != 0)
    return Fail(OsError("rename", portable::Joined(folder.Path(), from, '/'), errno));
  return {};
}

// Gives -1 for a missing name and for anything but a regular file, links included, so callers must
// test for it before using the size. Other failures are errors.
Result<int64_t> FileSizeIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  struct stat st {};
  if (::fstatat(folder.Descriptor(), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return -1;
    return Fail(OsError("stat", portable::Joined(folder.Path(), name, '/'), errno));
  }
  if (!S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace mv::platform
