// The file work of files.h on the wide Win32 APIs. A FileHandle holds a C runtime
// descriptor wrapped around the Win32 handle (_open_osfhandle), so the interface stays the
// same as on Linux; every path crosses to UTF-16 here and nowhere else.
#include "platform/files.h"
#include "platform/os_file_calls.h"

#include <windows.h>
#include <aclapi.h>
#include <io.h>
#include <sddl.h>
#include <shlobj.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "platform/win/file_handles.h"
#include "platform/win/wide_text.h"

namespace mv::platform {
namespace os {

unsigned long ProcessId() { return ::GetCurrentProcessId(); }

// Windows has no mode bits; the file inherits its folder's access list.
Result<void> SetExactMode(FileHandle&, unsigned) { return {}; }
// A fixed value, the same as InspectEntry gives for a writable file.
Result<unsigned> ModeOf(const FileHandle&) { return 0644u; }

}  // namespace os

// Closing the descriptor closes the Win32 handle under it. A failure is lost here, so a caller
// that needs to know calls Close first.
FileHandle::~FileHandle() {
  if (fd_ >= 0) ::_close(fd_);
}

// Writes at the current position until everything is out. WriteFile takes a 32-bit length, so
// pieces are capped at 1 GiB: 2.5 GiB goes out as 1, 1 and 0.5. After a failure, part of the data
// may already be in the file.
Result<void> FileHandle::WriteAll(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!::WriteFile(win::HandleOf(*this), p, chunk, &n, nullptr)) return Fail(win::Win32Error("write", path_));
    p += n;
    size -= n;
  }
  return {};
}

// Makes a single read, which may return less than asked for and at most 1 GiB. For a size above
// zero, 0 means the end.
Result<size_t> FileHandle::ReadSome(void* data, size_t size) {
  DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!::ReadFile(win::HandleOf(*this), data, chunk, &n, nullptr)) {
    // A pipe whose writer has closed its end reports a broken pipe; that is its normal end of
    // data.
    if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(win::Win32Error("read", path_));
  }
  return static_cast<size_t>(n);
}

Result<size_t> FileHandle::ReadAt(void* data, size_t size, int64_t offset) {
  // A read at an offset moves a synchronous handle's position: it is put back afterwards.
  const HANDLE h = win::HandleOf(*this);
  LARGE_INTEGER zero{}, position{};
  // Moving by zero from the current position changes nothing and returns that position.
  if (!::SetFilePointerEx(h, zero, &position, FILE_CURRENT)) return Fail(win::Win32Error("read", path_));
  auto* p = static_cast<char*>(data);
  size_t got = 0;
  DWORD failure = 0;
  while (got < size) {
    // The 64-bit offset is passed in two halves: 5 GiB, 0x140000000, becomes OffsetHigh 1 and
    // Offset 0x40000000.
    const uint64_t at = static_cast<uint64_t>(offset) + got;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = size - got > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - got);
    DWORD n = 0;
    if (!::ReadFile(h, p + got, chunk, &n, &where)) {
      // The end of the file is no failure and just gives a short count. A real error is kept in
      // failure instead of being returned here, so the position is still put back, and that call
      // cannot overwrite the code.
      if (::GetLastError() != ERROR_HANDLE_EOF) failure = ::GetLastError();
      break;
    }
    if (n == 0) break;
    got += n;
  }
  ::SetFilePointerEx(h, position, nullptr, FILE_BEGIN);
  // An error drops the bytes read before it. A count below size therefore means the end of the
  // file.
  if (failure) return Fail(OsError("read", path_, win::ErrnoFromWin32(failure)));
  return got;
}

// Unlike ReadAt, this does not put the position back: it stays behind the last byte written, and a
// later WriteAll or ReadSome on the same handle goes on from there.
Result<void> FileHandle::WriteAt(const void* data, size_t size, int64_t offset) {
  const HANDLE h = win::HandleOf(*this);
  const auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < size) {
    const uint64_t at = static_cast<uint64_t>(offset) + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD chunk = size - done > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size - done);
    DWORD n = 0;
    if (!::WriteFile(h, p + done, chunk, &n, &where)) return Fail(win::Win32Error("write", path_));
    done += n;
  }
  return {};
}

Result<int64_t> FileHandle::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(win::HandleOf(*this), &size)) return Fail(win::Win32Error("stat", path_));
  return static_cast<int64_t>(size.QuadPart);
}

// fd_ is cleared before the close, so neither a second Close nor the destructor closes the number
// again, even after a failure. By then the runtime may have given it to another file.
Result<void> FileHandle::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::_close(fd) != 0) return Fail(OsError("close", path_, errno));
  return {};
}

// Links in the parent path are followed, but OpenForReadIn refuses one as the last element. A path
// ending in a separator gives an empty name, which is refused too.
Result<FileHandle> OpenForRead(const std::string& path) {
  auto [parent, name] = SplitLast(path);
  FileHandle folder = MV_TRY(OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", MissingFolders::Refuse));
  return OpenForReadIn(folder, name);
}

// FlushFileBuffers needs a handle opened for writing; on a read-only one it fails.
Result<void> SyncData(FileHandle& file) {
  if (!::FlushFileBuffers(win::HandleOf(file))) return Fail(win::Win32Error("sync", file.Path()));
  return {};
}

// The system writes dirty pages out on its own schedule; there is no cheap way to start it
// for one range, and FlushFileBuffers would wait.
void StartWriteback(FileHandle&, int64_t, int64_t) {}

// NTFS keeps names in its journal: a rename or removal reaches the disk with the volume's
// log, and a folder handle cannot be flushed on its own.
Result<void> SyncFolder(const FileHandle&) { return {}; }

// Flushing a whole volume (FlushFileBuffers on its handle) needs an administrator; the
// extracted files are left to NTFS's own write-back, as every unprivileged installer is.
Result<void> SyncFileSystemOf(const std::string&) { return {}; }

// Makes missing parents first by calling itself: for "C:\a\b" it goes up to "C:\a", stops before
// "C:\", then makes a and b on the way back. A link to a folder carries the directory attribute
// and counts as an existing folder.
Result<void> EnsureFolder(const std::string& path) {
  const std::wstring w = win::WidePath(path);
  DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES) {
    if (attrs & FILE_ATTRIBUTE_DIRECTORY) return {};
    return Fail(OsError("mkdir", path, ENOTDIR));
  }
  auto [parent, name] = SplitLast(path);
  // Stop at a drive root ("C:") or the top of a relative path.
  if (!parent.empty() && !(parent.size() <= 3 && parent.size() >= 2 && parent[1] == ':')) MV_TRY(EnsureFolder(parent));
  if (!::CreateDirectoryW(w.c_str(), nullptr)) {
    // The code is saved before the attributes are read again, since that call may change it.
    // Losing a race against another process is fine as long as a folder now stands there.
    DWORD err = ::GetLastError();
    attrs = ::GetFileAttributesW(w.c_str());
    if (err == ERROR_ALREADY_EXISTS && attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return {};
    return Fail(OsError("mkdir", path, win::ErrnoFromWin32(err)));
  }
  return {};
}

// Links are followed. FILE_FLAG_BACKUP_SEMANTICS lets a folder open as well, so that it can be
// reported as EISDIR and not as denied access.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  HANDLE h = ::CreateFileW(win::WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("open", path));
  FileHandle file = win::Adopt(h, path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return Fail(win::Win32Error("stat", path));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Fail(OsError("read", path, EISDIR));
  if (::GetFileType(h) != FILE_TYPE_DISK)
    return Fail(Error(fmt::format("读取 {} 失败：不是普通文件", path), ErrorCode::Io));
  const uint64_t size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  // A file of exactly maxBytes is accepted. The limit is passed on to the read as well, because
  // the file can grow after this check.
  if (size > maxBytes) return Fail(OsError("read", path, EFBIG));
  return portable::ReadAtMost(file, path, maxBytes);
}

// Returns bare names in the order the file system gives them, without sorting.
Result<std::vector<std::string>> ListFolder(const std::string& path) {
  std::wstring pattern = win::WidePath(path);
  if (!pattern.empty() && pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW found{};
  HANDLE find = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // The folder is there but nothing matches, as in an empty drive root, which has no "." entry.
    // A missing folder gives ERROR_PATH_NOT_FOUND and is an error.
    if (::GetLastError() == ERROR_FILE_NOT_FOUND) return std::vector<std::string>{};
    return Fail(win::Win32Error("open", path));
  }
  std::vector<std::string> names;
  do {
    std::wstring_view n = found.cFileName;
    if (n != L"." && n != L"..") names.push_back(win::Narrow(n));
  } while (::FindNextFileW(find, &found));
  // The loop ends on a failure just as it does at the end of the list, and only this code tells
  // them apart. It is read before FindClose can change it. After a failure the names found so far
  // are dropped.
  DWORD err = ::GetLastError();
  ::FindClose(find);
  if (err != ERROR_NO_MORE_FILES) return Fail(OsError("readdirent", path, win::ErrnoFromWin32(err)));
  return names;
}

Result<std::string> CurrentFolder() {
  // The first call returns the size with the closing null, the second the length without it, hence
  // the resize below.
  DWORD n = ::GetCurrentDirectoryW(0, nullptr);
  std::wstring buf(n, L'\0');
  n = ::GetCurrentDirectoryW(n, buf.data());
  if (n == 0) return Fail(Error(fmt::format("无法获取当前目录：{}", win::SystemMessage(::GetLastError())), ErrorCode::Io));
  buf.resize(n);
  return win::Narrow(buf);
}

Result<PathKind> KindOfPath(const std::string& path) {
  // Opened without FILE_FLAG_OPEN_REPARSE_POINT: links are followed, as on Linux.
  HANDLE h = ::CreateFileW(win::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    // A path that cannot name anything, or that runs through a plain file, counts as missing and
    // not as an error. So does a link whose target is gone.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND || err == ERROR_DIRECTORY || err == ERROR_INVALID_NAME)
      return PathKind::Missing;
    if (err == ERROR_SHARING_VIOLATION || err == ERROR_ACCESS_DENIED) {
      // Still visible to a listing: a file someone holds exclusively (the page file).
      DWORD attrs = ::GetFileAttributesW(win::WidePath(path).c_str());
      if (attrs != INVALID_FILE_ATTRIBUTES) return (attrs & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
    }
    return Fail(Error(fmt::format("{}: {}", path, OsErrorText(win::ErrnoFromWin32(err))), ErrorCode::Io));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  // Both questions are put before the handle is closed, so every return below leaves nothing open.
  const bool ok = ::GetFileInformationByHandle(h, &info);
  const DWORD type = ::GetFileType(h);
  ::CloseHandle(h);
  if (!ok) return PathKind::Other;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return PathKind::Folder;
  return type == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
}

namespace {

// 100-nanosecond intervals between 1601 and 1970.
constexpr int64_t kUnixEpochInFileTime = 116444736000000000LL;

// Only symbolic links and junctions count. Other reparse points, such as deduplicated files, stand
// for real content and are treated as the file or folder they appear to be.
bool isLink(DWORD attributes, DWORD reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

// With Follow the handle belongs to the link's target; otherwise it belongs to the link itself,
// which is reported as Other.
Result<EntryInfo> InspectEntry(const std::string& path, LinkAtPath link) {
  const bool follow = link == LinkAtPath::Follow;
  HANDLE h = ::CreateFileW(win::WidePath(path).c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error(follow ? "stat" : "lstat", path));
  FileHandle entry = win::Adopt(h, path);
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!::GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic) ||
      !::GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard))
    return Fail(win::Win32Error(follow ? "stat" : "lstat", path));
  // The tag only helps to recognise links, so failing to get it is not an error: with tag 0 the
  // entry is judged by its attributes.
  if (!::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) tag.ReparseTag = 0;
  EntryInfo info;
  const DWORD attrs = basic.FileAttributes;
  if (!follow && isLink(attrs, tag.ReparseTag)) info.kind = PathKind::Other;
  else if (attrs & FILE_ATTRIBUTE_DIRECTORY) info.kind = PathKind::Folder;
  else info.kind = ::GetFileType(h) == FILE_TYPE_DISK ? PathKind::File : PathKind::Other;
  info.size = info.kind == PathKind::File ? static_cast<int64_t>(standard.EndOfFile.QuadPart) : 0;
  // No permission bits on Windows: what a Unix reader of our zips expects, less the write
  // bits of a read-only file.
  info.permissions = info.kind == PathKind::Folder ? 0755 : 0644;
  // Clearing the write bits turns 0644 into 0444 and a folder's 0755 into 0555.
  if (attrs & FILE_ATTRIBUTE_READONLY) info.permissions &= ~0222u;
  const int64_t since1970 = basic.LastWriteTime.QuadPart - kUnixEpochInFileTime;
  // Rounds down also before 1970, so the nanoseconds stay between 0 and 999999900. One interval
  // before 1970 gives -(1 + 9999999) / 10000000 = -1 second, and (-1 + 10000000) * 100 = 999999900
  // nanoseconds.
  info.modifiedSeconds = since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
  info.modifiedNanoseconds = (since1970 - info.modifiedSeconds * 10000000) * 100;
  return info;
}

// Works on files and folders, follows a link and does not create a missing path. Only the right to
// write attributes is requested.
Result<void> MarkModifiedNow(const std::string& path) {
  HANDLE h = ::CreateFileW(win::WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("touch", path));
  FileHandle entry = win::Adopt(h, path);
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The null leaves the creation time as it is; the access and the modification time are both set.
  if (!::SetFileTime(h, nullptr, &now, &now)) return Fail(win::Win32Error("touch", path));
  return {};
}

Result<int64_t> FreeSpaceAt(const std::string& path) {
  std::string at = path.empty() ? std::string(".") : path;
  for (;;) {
    ULARGE_INTEGER freeToCaller{};
    if (::GetDiskFreeSpaceExW(win::WidePath(at).c_str(), &freeToCaller, nullptr, nullptr))
      return static_cast<int64_t>(freeToCaller.QuadPart);
    DWORD err = ::GetLastError();
    auto [parent, name] = SplitLast(at);
    // A root is its own parent in SplitLast, so parent == at ends the climb; without it a missing
    // drive would loop for ever.
    if ((err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND && err != ERROR_DIRECTORY) || parent.empty() ||
        parent == at)
      return Fail(OsError("statvfs", at, win::ErrnoFromWin32(err)));
    at = parent;
  }
}

// A missing folder is no error and returns with exists not set. If the owner cannot be read, the
// call still succeeds and the ownership fields keep their defaults.
Result<FolderAccess> InspectFolder(const std::string& path) {
  FolderAccess access;
  DWORD attrs = ::GetFileAttributesW(win::WidePath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return access;
    return Fail(OsError("stat", path, win::ErrnoFromWin32(err)));
  }
  access.exists = true;
  // owner will point into the block returned as sd, so sd is freed only after the last comparison.
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (::GetNamedSecurityInfoW(win::WidePath(path).c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                              nullptr, nullptr, &sd) == ERROR_SUCCESS &&
      owner) {
    HANDLE token = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
      DWORD size = 0;
      ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      // The call before is expected to fail and only supplies the size; the account's identifier
      // lies in the same buffer, right behind the structure.
      std::unique_ptr<char[]> buf(new char[size]);
      if (::GetTokenInformation(token, TokenUser, buf.get(), size, &size))
        access.ownedByUser = ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buf.get())->User.Sid);
      ::CloseHandle(token);
    }
    // What an elevated administrator creates often belongs to the Administrators group and not to
    // the person, so that group counts as the system here.
    access.ownedBySystem = ::IsWellKnownSid(owner, WinLocalSystemSid) || ::IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
  }
  if (sd) ::LocalFree(sd);
  // Who else may write is decided by the access list, which the install root's checks do
  // not read on Windows; the folder counts as the user's own.
  access.writableByOthers = false;
  return access;
}

// The environment variable wins, and an empty one counts as unset. If the system's own lookup
// fails too, the result is an empty string, which callers have to expect.
std::string HomeFolder() {
  if (const wchar_t* home = ::_wgetenv(L"USERPROFILE"); home && *home) return win::Narrow(home);
  PWSTR known = nullptr;
  std::string result;
  // The buffer has to be freed whether or not the call succeeded; CoTaskMemFree accepts null.
  if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &known))) result = win::Narrow(known);
  ::CoTaskMemFree(known);
  return result;
}

// Splits at the last slash of either kind: "C:\a\b" gives "C:\a" and "b", "b" gives an empty
// parent, and "a\" an empty name. A root returns itself as parent, on which FreeSpaceAt relies to
// stop.
std::pair<std::string, std::string> SplitLast(std::string_view path) {
  auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string parent(path.substr(0, slash));
  // "C:\name" keeps the drive's root as its parent; "\name" the current drive's root.
  if (parent.empty() || (parent.size() == 2 && parent[1] == ':')) parent += path[slash];
  return {parent, std::string(path.substr(slash + 1))};
}

}  // namespace mv::platform
