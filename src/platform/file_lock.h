#pragma once
// An advisory lock on a file that other processes honour: how processes that share a folder
// keep off each other's work. Locks belong to an open of the file, so a second TryLockFileIn
// on the same file in the same process is refused like one from another process; a process
// that wants to share its lock among its threads keeps one FileLock for them.
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace mv::platform {

//! A held lock; given back (and the file closed) when destroyed. Never inherited by a child
//! process. Movable, not copyable.
class FileLock {
 public:
  FileLock() = default;
  FileLock(FileLock&& other) noexcept = default;
  FileLock& operator=(FileLock&&) = delete;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();

  bool Held() const { return file_.Valid(); }

 private:
  friend Result<FileLock> TryLockFileIn(const FileHandle& folder, std::string_view name);
  explicit FileLock(FileHandle file) : file_(std::move(file)) {}
  FileHandle file_;
};

//! Opens name in folder (created empty, 0644, when missing; a link there is replaced, never
//! followed) and locks it exclusively without waiting. Held elsewhere: ErrorCode::Busy. Anything
//! but a regular file under the name (a FIFO, a device, a folder) is refused at once, never
//! waited on, with NotALockFile.
Result<FileLock> TryLockFileIn(const FileHandle& folder, std::string_view name);

//! "<path> 不是普通文件，不能用作锁文件；请删除它后再试" (ErrorCode::Invalid).
Error NotALockFile(std::string_view shownPath);

}  // namespace mv::platform
