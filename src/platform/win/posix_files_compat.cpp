// The functions behind posix_files_compat.h; this file itself is built without that header.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "platform/win/posix_files_compat.h"
#include "platform/win/wide_text.h"

#undef stat
#undef lstat
#undef open
#undef access
#undef mkdtemp
#undef unlink
#undef utimensat

namespace {

using mv::platform::win::ErrnoFromWin32;
using mv::platform::win::WidePath;

// 100 ns ticks since 1601 to a time since 1970.
struct timespec toTimespec(FILETIME ft) {
  // The two 32-bit halves form one count. For example, 116444736015000000 ticks leave 15000000
  // after the subtraction, which gives tv_sec 1 and tv_nsec 500000000.
  const int64_t ticks = (static_cast<int64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  const int64_t since1970 = ticks - 116444736000000000LL;
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(since1970 / 10000000);
  ts.tv_nsec = static_cast<long>((since1970 % 10000000) * 100);
  return ts;
}

// Fills out from an open handle, which statWith must have opened with the same asLink choice. On
// failure errno is set and out keeps its old contents.
int fill(HANDLE h, struct mv_posix_stat* out, bool asLink) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    errno = ErrnoFromWin32(::GetLastError());
    return -1;
  }
  *out = {};
  // The link test comes first because a junction or a folder's symbolic link carries the directory
  // attribute too and would otherwise be reported as a folder.
  if (asLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) out->st_mode = S_IFLNK | 0777;
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) out->st_mode = S_IFDIR | 0755;
  else if (::GetFileType(h) == FILE_TYPE_DISK) out->st_mode = S_IFREG | ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0644);
  else out->st_mode = S_IFCHR;
  out->st_size = (static_cast<int64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  out->st_mtim = toTimespec(info.ftLastWriteTime);
  out->st_mtime = out->st_mtim.tv_sec;
  out->st_nlink = info.nNumberOfLinks;
  return 0;
}

// Backup semantics are needed to open a folder at all. With asLink the reparse point itself is
// opened, so fill sees the link's attributes; without it the system follows the link, and a
// dangling one fails here.
int statWith(const char* path, struct mv_posix_stat* out, bool asLink) {
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (asLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0),
                           nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromWin32(::GetLastError());
    return -1;
  }
  int rc = fill(h, out, asLink);
  ::CloseHandle(h);
  return rc;
}

}  // namespace

int mv_posix_stat(const char* path, struct mv_posix_stat* out) { return statWith(path, out, false); }

int mv_posix_lstat(const char* path, struct mv_posix_stat* out) { return statWith(path, out, true); }

int mv_posix_open(const char* path, int flags, int mode) {
  // Binary mode keeps the runtime from translating line ends. A mode of 0, the header's default,
  // becomes read and write, which matters only when flags create the file.
  return ::_wopen(WidePath(path).c_str(), flags | _O_BINARY, mode ? mode : _S_IREAD | _S_IWRITE);
}

int mv_posix_access(const char* path, int mode) {
  const DWORD attrs = ::GetFileAttributesW(WidePath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    errno = ErrnoFromWin32(::GetLastError());
    return -1;
  }
  // For W_OK the read-only attribute alone decides; the other mode bits add no test beyond the
  // entry's existence.
  if ((mode & W_OK) && (attrs & FILE_ATTRIBUTE_READONLY)) {
    errno = EACCES;
    return -1;
  }
  return 0;
}

// Works in the caller's buffer: the last six characters are overwritten on each try, and the
// returned pointer is pattern itself.
char* mv_posix_mkdtemp(char* pattern) {
  const size_t len = std::strlen(pattern);
  if (len < 6 || std::strcmp(pattern + len - 6, "XXXXXX") != 0) {
    errno = EINVAL;
    return nullptr;
  }
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  for (int attempt = 0; attempt < 100; attempt++) {
    // The subtracted 1 leaves out the string's closing null, so the index runs from 0 to 35.
    for (size_t i = len - 6; i < len; i++) pattern[i] = kLetters[seed() % (sizeof kLetters - 1)];
    if (::CreateDirectoryW(WidePath(pattern).c_str(), nullptr)) return pattern;
    // Only a name already taken earns another try; a missing parent or denied access would fail
    // the same way each time.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) {
      errno = ErrnoFromWin32(::GetLastError());
      return nullptr;
    }
  }
  errno = EEXIST;
  return nullptr;
}

int mv_posix_unlink(const char* path) {
  const std::wstring w = WidePath(path);
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  // DeleteFileW refuses a read-only file, so the attribute has to go first.
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(w.c_str(), attrs & ~FILE_ATTRIBUTE_READONLY);
  if (::DeleteFileW(w.c_str())) return 0;
  errno = ErrnoFromWin32(::GetLastError());
  return -1;
}

int mv_posix_utimensat(int, const char* path, const struct timespec*, int) {
  HANDLE h = ::CreateFileW(WidePath(path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    errno = ErrnoFromWin32(::GetLastError());
    return -1;
  }
  FILETIME now{};
  ::GetSystemTimeAsFileTime(&now);
  // The null argument leaves the creation time as it was; access and write times get the same
  // moment.
  const bool ok = ::SetFileTime(h, nullptr, &now, &now);
  ::CloseHandle(h);
  if (ok) return 0;
  errno = EIO;
  return -1;
}
