// Opens relative to an opened folder that never go through a link: every element is opened
// with FILE_FLAG_OPEN_REPARSE_POINT, so a junction or symbolic link is seen as itself and then
// removed or refused. The child's path is taken from the parent's handle
// (GetFinalPathNameByHandleW), so a parent renamed meanwhile is still the one used.
#include <windows.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/os_file_calls.h"
#include "platform/win/file_handles.h"
#include "platform/win/reparse.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace {

// Sharing delete access lets an entry be renamed or removed, here or by another process, while one
// of these handles is open on it.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name must be one plain element. A slash or backslash would lead into another folder, and a
// colon names a drive or an alternate stream, so "a.txt:x" is refused.
Result<void> checkName(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos)
    return Fail(Error(fmt::format("拒绝文件名 {:?}：不能为空、. 、.. 或含 /", name), ErrorCode::PathEscape));
  return {};
}

// CreateFileW opens folders only with FILE_FLAG_BACKUP_SEMANTICS. Because a link is opened as
// itself and the call succeeds, the caller must look at the attributes before using the handle.
HANDLE openEntry(const std::wstring& path, DWORD access, DWORD disposition, DWORD flags = 0) {
  return ::CreateFileW(path.c_str(), access, kShareAll, nullptr, disposition,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT | flags, nullptr);
}

// A failed query returns INVALID_FILE_ATTRIBUTES, which has every bit set. openChild,
// openWritableIn and OpenForReadIn then see a reparse point and do not hand the handle out.
DWORD attributesOf(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

// Opens (and with Create makes) the folder name inside folder without following a link.
Result<FileHandle> openChild(const FileHandle& folder, const std::string& name, const std::string& shown,
                             MissingFolders missing) {
  const std::wstring path = win::ChildPath(folder, name);
  // Three passes are just enough for the longest ordinary case: the first removes a link, the
  // second finds nothing and makes the folder, the third opens it. A missing folder takes two. If
  // others keep changing the entry, the result is EAGAIN.
  for (int attempt = 0; attempt < 3; attempt++) {
    HANDLE h = openEntry(path, GENERIC_READ, OPEN_EXISTING);
    if (h != INVALID_HANDLE_VALUE) {
      FileHandle child = win::Adopt(h, shown);
      // Asked of the open handle and not of the path, so the entry checked is the entry returned,
      // whatever happens to the name meanwhile.
      const DWORD attrs = attributesOf(h);
      if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT) && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return child;
      if (missing == MissingFolders::Refuse)
        return Fail(OsError("open", shown, (attrs & FILE_ATTRIBUTE_REPARSE_POINT) ? ELOOP : ENOTDIR));
      // Only a link is cleared away to make room for a folder. A plain file under the name stays
      // and is reported.
      if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return Fail(OsError("mkdir", shown, ENOTDIR));
      // The handle is let go before the removal: Windows can keep a deleted name taken while a
      // handle to it is open, and the next pass needs the name free.
      child = FileHandle();
      MV_TRY(win::RemoveEntryAsItself(path, shown));
      continue;
    }
    const DWORD err = ::GetLastError();
    // Only a missing entry leads on to creation. Any other failure, such as denied access, is
    // reported at once, even with Create.
    if (missing == MissingFolders::Refuse || (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND))
      return Fail(OsError("open", shown, win::ErrnoFromWin32(err)));
    // ERROR_ALREADY_EXISTS means somebody else made the entry in between. Either way the next pass
    // opens it and applies the same checks, so a link slipped in here is noticed too.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return Fail(win::Win32Error("mkdir", shown));
  }
  return Fail(OsError("mkdir", shown, EAGAIN));
}

// Each folder opened becomes the parent of the next element: for "a/b", b is looked up through the
// handle of a, not through a path built from text. The earlier handle is replaced only after its
// child is open. If relative holds no names, dir itself is returned.
Result<FileHandle> walk(FileHandle dir, std::string shown, std::string_view relative, MissingFolders missing) {
  for (const std::string& name : MV_TRY(portable::PlainNames(relative, "\\:"))) {
    shown = portable::Joined(shown, name, '\\');
    dir = MV_TRY(openChild(dir, name, shown, missing));
  }
  return dir;
}

}  // namespace

namespace win {

std::wstring ChildPath(const FileHandle& folder, std::string_view name) {
  HANDLE h = HandleOf(folder);
  // With no buffer the call returns the length including the closing null; the second call returns
  // it without. For \\?\C:\data that is 12, then 11, and the resize cuts off the spare character.
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  std::wstring path(n, L'\0');
  n = ::GetFinalPathNameByHandleW(h, path.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // Without the handle's own path (a failure is rare) the shown path is the best left.
  if (n == 0) path = WidePath(folder.Path());
  else path.resize(n);
  // A drive's root already ends in a backslash, other folders do not.
  if (!path.empty() && path.back() != L'\\') path += L'\\';
  return path + Widen(name);
}

// An entry that is already gone counts as removed. An empty real folder would be removed as well,
// so callers that must keep folders test for one first; a folder with content makes the call fail.
Result<void> RemoveEntryAsItself(const std::wstring& path, const std::string& shown) {
  // This reports a link's own attributes, not those of its target, so the choice between the two
  // removal calls below fits the link.
  DWORD attrs = ::GetFileAttributesW(path.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(OsError("unlink", shown, ErrnoFromWin32(err)));
  }
  // Windows refuses to delete a read-only entry. The result is not looked at, because the removal
  // that follows reports the failure if the flag is still in the way.
  if (attrs & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(path.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  // A junction or a folder's symbolic link is a folder entry: RemoveDirectoryW takes the
  // link away and leaves its target alone.
  const bool ok = (attrs & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
  if (!ok) {
    // The entry may have vanished since its attributes were read, which is again the wanted
    // outcome.
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return {};
    return Fail(OsError("unlink", shown, ErrnoFromWin32(err)));
  }
  return {};
}

}  // namespace win

// Only base may be reached through links. The elements of relative go through walk, which with
// Create also makes the missing ones.
Result<FileHandle> OpenFolderBeneath(const std::string& base, std::string_view relative, MissingFolders missing) {
  if (missing == MissingFolders::Create) MV_TRY(EnsureFolder(base));
  // The base as given: a link there is the caller's choice and is followed.
  HANDLE h = ::CreateFileW(win::WidePath(base).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("open", base));
  FileHandle dir = win::Adopt(h, base);
  // FILE_FLAG_BACKUP_SEMANTICS opens plain files as well, so a successful open does not yet prove
  // a folder.
  if (!(attributesOf(h) & FILE_ATTRIBUTE_DIRECTORY)) return Fail(OsError("open", base, ENOTDIR));
  return walk(std::move(dir), base, relative, missing);
}

// walk takes over and closes the handle it starts from, so it gets a duplicate and the caller's
// base stays open. If relative holds no names, the duplicate is what the caller receives.
Result<FileHandle> OpenFolderBeneath(const FileHandle& base, std::string_view relative, MissingFolders missing) {
  HANDLE copy = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), win::HandleOf(base), ::GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    return Fail(win::Win32Error("open", base.Path()));
  return walk(win::Adopt(copy, base.Path()), base.Path(), relative, missing);
}

// Guards the last element only: "C:\a\b" opens C:\a with links followed, then b without following
// one.
Result<FileHandle> OpenFolderLinkSafe(const std::string& path, MissingFolders missing) {
  std::string trimmed = path;
  // With a trailing separator SplitLast would return an empty name, and the last folder would
  // become the base, where links are followed. "C:\a\\" shrinks to "C:\a", while "C:\" stays
  // whole, since "C:" alone means the drive's current folder.
  while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\') && trimmed[trimmed.size() - 2] != ':')
    trimmed.pop_back();
  auto [parent, name] = SplitLast(trimmed);
  // A root, "." or ".." has no last element that could be looked up in a parent, so the whole path
  // serves as the base.
  if (name.empty() || name == "." || name == "..") return OpenFolderBeneath(trimmed, "", missing);
  return OpenFolderBeneath(parent.empty() ? std::string(".") : parent, name, missing);
}

// Whatever file or link had the name is replaced by a new, empty file. The mode argument is
// ignored.
Result<FileHandle> CreateFileIn(const FileHandle& folder, std::string_view name, unsigned) {
  MV_TRY(checkName(name));
  const std::string shown = portable::Joined(folder.Path(), name, '\\');
  const std::wstring path = win::ChildPath(folder, name);
  // Somebody may take the name again between removal and creation. That alone is worth another
  // pass; after three the caller gets EEXIST.
  for (int attempt = 0; attempt < 3; attempt++) {
    // A file or a link under the name goes; a real folder is refused, as on Linux (an empty
    // one would otherwise vanish without a word).
    const DWORD attrs = ::GetFileAttributesW(path.c_str());
    if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
      return Fail(OsError("open", shown, EISDIR));
    MV_TRY(win::RemoveEntryAsItself(path, shown));
    // CREATE_NEW fails if anything has the name, so a returned handle always belongs to a file
    // made by this call.
    HANDLE h = openEntry(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW);
    if (h != INVALID_HANDLE_VALUE) return win::Adopt(h, shown);
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS)
      return Fail(win::Win32Error("open", shown));
  }
  return Fail(OsError("open", shown, EEXIST));
}

namespace {

// Opens name for writing without truncation, replacing a reparse point there by a new file.
Result<FileHandle> openWritableIn(const FileHandle& folder, std::string_view name, DWORD access) {
  MV_TRY(checkName(name));
  const std::string shown = portable::Joined(folder.Path(), name, '\\');
  const std::wstring path = win::ChildPath(folder, name);
  for (int attempt = 0; attempt < 3; attempt++) {
    // OPEN_ALWAYS keeps an existing file's content and makes a missing file. The two added rights
    // are needed because append access alone does not name the right to read attributes, which
    // attributesOf uses.
    HANDLE h = openEntry(path, access | FILE_READ_ATTRIBUTES | SYNCHRONIZE, OPEN_ALWAYS);
    if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("open", shown));
    FileHandle file = win::Adopt(h, shown);
    const DWORD attrs = attributesOf(h);
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) {
      if (attrs & FILE_ATTRIBUTE_DIRECTORY) return Fail(OsError("open", shown, EISDIR));
      return file;
    }
    // Closed before the removal for the same reason as in openChild. The next pass then finds the
    // name free and makes a plain file.
    file = FileHandle();
    MV_TRY(win::RemoveEntryAsItself(path, shown));
  }
  return Fail(OsError("open", shown, ELOOP));
}

}  // namespace

// With FILE_APPEND_DATA and no right to write data elsewhere, the system puts each write at the
// file's current end, also when several handles append at once.
Result<FileHandle> OpenForAppendIn(const FileHandle& folder, std::string_view name) {
  return openWritableIn(folder, name, FILE_APPEND_DATA);
}

// Writing starts at offset 0 over the old content: 3 bytes written to a 10-byte file leave its
// last 7 in place.
Result<FileHandle> OpenForWriteIn(const FileHandle& folder, std::string_view name) {
  return openWritableIn(folder, name, GENERIC_WRITE);
}

// A link is refused here and not removed, because a read must leave the folder as it was.
Result<FileHandle> OpenForReadIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  const std::string shown = portable::Joined(folder.Path(), name, '\\');
  HANDLE h = openEntry(win::ChildPath(folder, name), GENERIC_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("open", shown));
  FileHandle file = win::Adopt(h, shown);
  const DWORD attrs = attributesOf(h);
  // The type test also turns away what is not a disk file, such as a pipe or a console, where a
  // read could wait without end.
  if (attrs & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(h) != FILE_TYPE_DISK)
    return Fail(Error(fmt::format("读取 {} 失败：不是普通文件", shown), ErrorCode::Io));
  return file;
}

// A missing file is a success. When the attributes cannot be read the folder test is skipped, and
// RemoveEntryAsItself decides between gone and failed.
Result<void> RemoveFileIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  const std::string shown = portable::Joined(folder.Path(), name, '\\');
  const std::wstring path = win::ChildPath(folder, name);
  const DWORD attrs = ::GetFileAttributesW(path.c_str());
  // Only files and links: a real folder is not a file to remove.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return Fail(OsError("remove", shown, EISDIR));
  return win::RemoveEntryAsItself(path, shown);
}

// Succeeds when there is no file to remove: the file is missing, its folder is missing, or the
// folder is itself a link, behind which nothing is touched.
Result<void> RemoveFileDurably(const std::string& folderPath, std::string_view name) {
  MV_TRY(checkName(name));
  auto folder = OpenFolderLinkSafe(folderPath, MissingFolders::Refuse);
  // The open failed; the path's own attributes now tell a missing or linked folder from a real
  // failure.
  if (!folder) {
    std::string trimmed = folderPath;
    while (trimmed.size() > 1 && (trimmed.back() == '/' || trimmed.back() == '\\')) trimmed.pop_back();
    const DWORD attrs = ::GetFileAttributesW(win::WidePath(trimmed).c_str());
    if (attrs == INVALID_FILE_ATTRIBUTES) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY) return {};
    } else if (attrs & FILE_ATTRIBUTE_REPARSE_POINT) {
      return {};
    }
    // The caller gets the error of the failed open, not that of the attribute query made to sort
    // it.
    return std::unexpected(std::move(folder).error());
  }
  MV_TRY(RemoveFileIn(*folder, name));
  return SyncFolder(*folder);
}

// Both names lie in the same folder. A file at the target is replaced by the move itself, while a
// real folder there makes the move fail.
Result<void> RenameIn(const FileHandle& folder, std::string_view from, std::string_view to) {
  MV_TRY(checkName(from));
  MV_TRY(checkName(to));
  const std::wstring target = win::ChildPath(folder, to);
  const DWORD attrs = ::GetFileAttributesW(target.c_str());
  // A link at the target is replaced as a link; MoveFileEx cannot replace a folder link.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    MV_TRY(win::RemoveEntryAsItself(target, portable::Joined(folder.Path(), to, '\\')));
  if (!::MoveFileExW(win::ChildPath(folder, from).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
    return Fail(win::Win32Error("rename", portable::Joined(folder.Path(), from, '\\')));
  return {};
}

namespace os {

// The result false means that a link cannot be made here, and it is not an error. The old entry
// under to is already gone by then.
Result<bool> HardLinkIn(const FileHandle& fromFolder, std::string_view from, const FileHandle& toFolder,
                        std::string_view to) {
  MV_TRY(checkName(from));
  MV_TRY(checkName(to));
  // CreateHardLinkW does not replace an existing name, so the target is cleared first; a real
  // folder there ends the call with EISDIR.
  MV_TRY(RemoveFileIn(toFolder, to));
  if (::CreateHardLinkW(win::ChildPath(toFolder, to).c_str(), win::ChildPath(fromFolder, from).c_str(), nullptr))
    return true;
  // Denied access is among the codes that give false, so a plain lack of rights is reported that
  // way too.
  const DWORD err = ::GetLastError();
  // FAT and exFAT volumes, network shares without links, a file with too many names.
  if (err == ERROR_INVALID_FUNCTION || err == ERROR_NOT_SUPPORTED || err == ERROR_TOO_MANY_LINKS ||
      err == ERROR_NOT_SAME_DEVICE || err == ERROR_ACCESS_DENIED)
    return false;
  return Fail(win::Win32Error("link", portable::Joined(toFolder.Path(), to, '\\')));
}

}  // namespace os

// Returns -1 for a missing name and also for a folder or a link, so 0 means an existing, empty
// file.
Result<int64_t> FileSizeIn(const FileHandle& folder, std::string_view name) {
  MV_TRY(checkName(name));
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(win::ChildPath(folder, name).c_str(), GetFileExInfoStandard, &data)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return -1;
    return Fail(OsError("stat", portable::Joined(folder.Path(), name, '\\'), win::ErrnoFromWin32(err)));
  }
  if (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return -1;
  // The halves are joined in 64 bits: high 1 and low 5 give 4294967301.
  return (int64_t{static_cast<int64_t>(data.nFileSizeHigh)} << 32) | data.nFileSizeLow;
}

}  // namespace mv::platform
