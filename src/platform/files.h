#pragma once
// Task-level file work for the core: folders, whole-file reads and atomic replacement, and
// opens relative to an opened folder that never follow a link. Errors come back as
// ErrorCode::Io worded in Chinese for the page ("打开 <path> 失败：权限不足").
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace mv::platform {

//! The reason for the error number err in Chinese; rare numbers add the system's own words.
std::string OsErrorText(int err);
//! "<op in Chinese> <path> 失败：<reason>" as an Io error.
Error OsError(std::string_view op, std::string_view path, int err);
//! The error number of the last failed system call on this thread.
int LastOsError();

//! An open file or folder; closed when the holder goes. Move-only.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int descriptor, std::string shownPath = {}) : fd_(descriptor), path_(std::move(shownPath)) {}
  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  bool Valid() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }
  //! The path the handle was opened as, for messages.
  const std::string& Path() const { return path_; }

  //! Writes all of data (interrupted writes resumed).
  Result<void> WriteAll(const void* data, size_t size);
  //! Up to size bytes; 0 at the end of the file.
  Result<size_t> ReadSome(void* data, size_t size);
  //! size bytes from offset (fewer only at the end of the file); the read position stays.
  Result<size_t> ReadAt(void* data, size_t size, int64_t offset);
  //! Writes all of data at offset; several threads may write one handle at once. Meant for
  //! handles written only by offset: where the position ends up is not said.
  Result<void> WriteAt(const void* data, size_t size, int64_t offset);
  //! The size of the open file.
  Result<int64_t> Size() const;
  //! Closes now and reports a failed close (a late write error on some file systems).
  Result<void> Close();

 private:
  int fd_ = -1;
  std::string path_;
};

//! Asks the system to write the file's data to the disk.
Result<void> SyncData(FileHandle& file);
//! Starts writing the given range of the file to the disk without waiting for it, so that a
//! later SyncData finds little left; a hint only, it cannot fail.
void StartWriteback(FileHandle& file, int64_t offset, int64_t length);
//! Asks the system to write a folder's entries (names made, renamed or removed) to the disk.
Result<void> SyncFolder(const FileHandle& folder);

//! Asks the system to write everything still in memory for the file system holding path (a
//! folder) to the disk, and waits for it: after an extraction, before the stamp that vouches
//! for its files. Where the system offers no such call for an unprivileged process it does
//! nothing (see the platform's comment).
Result<void> SyncFileSystemOf(const std::string& path);

//! Creates path and its missing parents (0755); an existing folder is success. A folder it
//! makes ends with no write bit for group or others whatever the umask or a default ACL
//! gave it, so a root made here passes the root's own safety check.
Result<void> EnsureFolder(const std::string& path);
//! Writes content under a temporary name beside path, then renames it over path: readers see
//! the old or the new file, never a part; a link or read-only file at path is replaced. The
//! file gets exactly mode.
Result<void> ReplaceFileAtomically(const std::string& path, std::string_view content, unsigned mode = 0644);
//! ReplaceFileAtomically that also survives a crash of the machine: the new data reaches the
//! disk before the rename, and the folder's entry after it.
Result<void> ReplaceFileDurably(const std::string& path, std::string_view content, unsigned mode = 0644);
//! Copies from (a regular file, not a link) to `to` the same way, with mode 0644; progress (may be empty) gets the bytes copied so far
//! and may return false to stop the copy (then ErrorCode::Cancelled, `to` untouched).
Result<void> CopyFileAtomically(const std::string& from, const std::string& to,
                                const std::function<bool(int64_t)>& progress = {});
//! Makes a fresh folder from pattern (a path ending in "XXXXXX", as for mkdtemp; the name is
//! written back into pattern) and marks it in use by this process until it is removed. First
//! removes what earlier runs killed part-way left of the same pattern in the same parent:
//! folders of this user that no running process marks in use, never through a link.
Result<void> MakeScratchFolder(std::string& pattern);
//! The whole of a regular file of at most maxBytes; other kinds (a FIFO, a device, a folder)
//! and larger files are refused with an Io error and are never waited on.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes);
//! Names in a folder, without "." and "..".
Result<std::vector<std::string>> ListFolder(const std::string& path);
//! The process's current folder.
Result<std::string> CurrentFolder();

enum class PathKind { Missing, Folder, File, Other };
//! What path is, links followed; a missing path (or one below a file) is Missing.
Result<PathKind> KindOfPath(const std::string& path);

//! What an entry is, as one look at it tells.
struct EntryInfo {
  PathKind kind = PathKind::Missing;  // File: a regular file; Other: a link (when not followed), FIFO, device...
  int64_t size = 0;
  unsigned permissions = 0;  // the permission bits, 07777 at most
  int64_t modifiedSeconds = 0;  // the last change of the content: seconds since 1970 (UTC)
  int64_t modifiedNanoseconds = 0;  // and the nanoseconds within that second
};
enum class LinkAtPath { Examine, Follow };
//! path as it is (Examine: a link is Other) or as its links resolve (Follow); a missing path is
//! an Io error like any other failure.
Result<EntryInfo> InspectEntry(const std::string& path, LinkAtPath link);
//! Sets the file's modification time to now (a link at path is followed).
Result<void> MarkModifiedNow(const std::string& path);
//! A new folder only this user may enter, in the system's temporary folder, named prefix
//! followed by six random characters (MakeScratchFolder: marked in use, and what killed runs
//! left of the same prefix is swept first); answers its path. Removing it is the caller's task.
Result<std::string> CreateScratchFolder(std::string_view prefix);
//! The sweep CreateScratchFolder(prefix) does first, alone: for a caller that finds its work
//! already done and makes no folder, since a run killed after that work but before removing
//! its folder is otherwise swept only by the next one that makes one.
void SweepScratchLeftovers(std::string_view prefix);

//! Bytes an unprivileged user may still write on the file system holding path; a missing
//! path is measured at its nearest existing parent, since a folder about to be made lands there.
Result<int64_t> FreeSpaceAt(const std::string& path);

//! Who may change a folder, as far as the install root's safety goes.
struct FolderAccess {
  bool exists = false;
  bool ownedByUser = false;    // owned by the user this process runs as
  bool ownedBySystem = false;  // owned by the administrator (uid 0)
  bool writableByOthers = false;  // group or others may write
  bool sticky = false;            // others may not remove or rename what they do not own
};
//! path as its links resolve (lstat is not used: the folder reached counts); a missing path
//! gives exists == false.
Result<FolderAccess> InspectFolder(const std::string& path);
//! The user's home folder ($HOME, else the password database); "" when unknown.
std::string HomeFolder();

// Link-safe opens. A relative path is plain names joined by "/" (no "", ".", ".."), else
// ErrorCode::PathEscape. Every element is opened with O_NOFOLLOW relative to its opened
// parent, so a link planted on the way is never followed.
enum class MissingFolders { Refuse, Create };

//! Opens base (as given) and then relative folder by folder. With Create, a missing folder
//! is made (0755) and a link in the way is removed as a link and replaced by a folder; a
//! file in the way is an Io error. An empty relative opens base itself.
Result<FileHandle> OpenFolderBeneath(const std::string& base, std::string_view relative, MissingFolders missing);
Result<FileHandle> OpenFolderBeneath(const FileHandle& base, std::string_view relative, MissingFolders missing);
//! Opens path's parent as given and the last element with O_NOFOLLOW, as above.
Result<FileHandle> OpenFolderLinkSafe(const std::string& path, MissingFolders missing);

//! A new file name in folder, opened for writing: whatever was there (a file, a read-only
//! file, a link) is unlinked first, never written through.
Result<FileHandle> CreateFileIn(const FileHandle& folder, std::string_view name, unsigned mode);
//! name in folder opened for appending, created (0644) when missing; a link there is
//! removed as a link and a new file created.
Result<FileHandle> OpenForAppendIn(const FileHandle& folder, std::string_view name);
//! name in folder opened for writing at offsets, created (0644) when missing and never
//! truncated; a link there is removed as a link and a new file created.
Result<FileHandle> OpenForWriteIn(const FileHandle& folder, std::string_view name);
//! name in folder opened for reading; a link or anything but a regular file is refused.
Result<FileHandle> OpenForReadIn(const FileHandle& folder, std::string_view name);
//! The regular file at path opened for reading: the folder as given, the file itself never
//! through a link.
Result<FileHandle> OpenForRead(const std::string& path);
//! Removes the entry name (a file or a link, as a link); a missing entry is success.
Result<void> RemoveFileIn(const FileHandle& folder, std::string_view name);
//! Removes the file (or link, as a link) at path: a folder there stays, and a missing file or
//! folder is success. Unlike std::filesystem on Windows, path is UTF-8 there too.
Result<void> RemoveFile(const std::string& path);
//! Removes name (a file, or a link as a link) from the folder at folderPath, opened link-safe,
//! and syncs the folder so the removal survives a crash. A missing folder, or a link standing
//! where the folder should be, holds no such entry of its own: success.
Result<void> RemoveFileDurably(const std::string& folderPath, std::string_view name);
//! Renames from over to, both in folder (a link at `to` is replaced, not followed).
Result<void> RenameIn(const FileHandle& folder, std::string_view from, std::string_view to);
//! How LinkOrCopyIn gives the second name: a hard link where the file system allows one, or
//! always a copy.
enum class SecondName { LinkWhereAllowed, Copy };
//! Gives the regular file `from` in fromFolder a second name `to` in toFolder, replacing what
//! is there: a hard link where the file system allows one (and how asks for it), else a copy
//! with the same permission bits, synced. Either way `from` stays as it was. A link or
//! anything but a regular file at `from` is refused.
Result<void> LinkOrCopyIn(const FileHandle& fromFolder, std::string_view from, const FileHandle& toFolder,
                          std::string_view to, SecondName how = SecondName::LinkWhereAllowed);
//! Size of the regular file name in folder, or -1 when there is none (links not followed).
Result<int64_t> FileSizeIn(const FileHandle& folder, std::string_view name);

//! A file met by WalkFiles (anything that is not a folder; links are not followed).
struct WalkedFile {
  const FileHandle& folder;  // the folder holding it, opened
  const std::string& name;   // its name in that folder
  const std::string& path;   // root joined with the names below it, by '\\' when root has one
  int depth;                 // of the folder holding it: 0 for root
};
//! Visits the files below root depth-first, each folder's entries in ascending byte order,
//! folders and files together, through opened folders so that a file costs no path lookup.
//! A folder whose depth (0 for root) would exceed maxDepth is not entered, a link to a folder
//! is visited as a file, and an unreadable folder is passed over. visit returns true to end
//! the walk; so does WalkFiles when it ended that way.
bool WalkFiles(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit);
//! True when name in folder is a regular file (a link followed) this process may execute.
bool IsExecutableIn(const FileHandle& folder, std::string_view name);

//! Splits "a/b/c" into ("a/b", "c"); a path without "/" gives ("", path).
std::pair<std::string, std::string> SplitLast(std::string_view path);

}  // namespace mv::platform
