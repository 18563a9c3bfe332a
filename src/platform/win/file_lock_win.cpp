// LockFileEx on the first byte: held by the handle, released when the process ends however
// it ends. The handle is never inheritable, so a started program cannot keep the lock.
#include "platform/file_lock.h"

#include <windows.h>

#include <cerrno>

#include <fmt/format.h>

#include "platform/win/file_handles.h"
#include "platform/win/reparse.h"
#include "platform/win/wide_text.h"

namespace mv::platform {

FileLock::~FileLock() {
  if (!file_.Valid()) return;
  // Given back at once: a lock left to the handle's close may outlive it for a while.
  OVERLAPPED at{};
  ::UnlockFileEx(win::HandleOf(file_), 0, 1, 0, &at);
}

Result<FileLock> TryLockFileIn(const FileHandle& folder, std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string_view::npos)
    return Fail(Error(fmt::format("拒绝文件名 {:?}", name), ErrorCode::PathEscape));
  const std::string shown = folder.Path() + "\\" + std::string(name);
  const std::wstring path = win::ChildPath(folder, name);
  FileHandle file;
  for (int attempt = 0; attempt < 3 && !file.Valid(); ++attempt) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Fail(win::Win32Error("open", shown));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
      ::CloseHandle(h);
      return Fail(win::Win32Error("stat", shown));
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY && !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) ||
        ::GetFileType(h) != FILE_TYPE_DISK) {
      ::CloseHandle(h);
      return Fail(NotALockFile(shown));
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link planted under the name goes as a link, and a file of our own takes its place.
      ::CloseHandle(h);
      MV_TRY(win::RemoveEntryAsItself(path, shown));
      continue;
    }
    file = win::Adopt(h, shown);
  }
  if (!file.Valid()) return Fail(OsError("open", shown, ELOOP));
  OVERLAPPED at{};
  if (!::LockFileEx(win::HandleOf(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD err = ::GetLastError();
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING)
      return Fail(Error(fmt::format("{} 已被锁定", shown), ErrorCode::Busy));
    return Fail(OsError("lock", shown, win::ErrnoFromWin32(err)));
  }
  return FileLock(std::move(file));
}

}  // namespace mv::platform
