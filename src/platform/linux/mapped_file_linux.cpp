/*
 * Maps whole files into memory as shared mappings, for reading or for writing at a fixed size. A
 * file to be written is first created with a read-write descriptor, then sized and mapped, and a
 * flush pushes changed pages out before syncing the file. An empty file has no mapping: its base
 * stays null and its size 0.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/mapped_file.h"

namespace mv::platform {

void MappedFile::Release() {
  if (base_) ::munmap(base_, size_);
  // Cleared so that a second Release does not unmap the range again.
  base_ = nullptr;
  size_ = 0;
}

Result<void> MappedFile::Flush(FileHandle& file) {
  if (base_ && writable_ && ::msync(base_, size_, MS_SYNC) != 0) return Fail(OsError("sync", file.Path(), errno));
  return SyncData(file);
}

namespace {

Result<void> mapWith(void*& base, std::uint64_t size, int prot, int fd, const std::string& shown) {
  base = ::mmap(nullptr, size, prot, MAP_SHARED, fd, 0);
  if (base == MAP_FAILED) {
    // mmap reports failure with MAP_FAILED, which is not null, while Release tests for null.
    base = nullptr;
    return Fail(OsError("map", shown, errno));
  }
  return {};
}

}  // namespace

Result<MappedFile> MapForRead(const FileHandle& file) {
  const std::int64_t size = MV_TRY(file.Size());
  MappedFile mapped;
  // mmap rejects a length of 0.
  if (size == 0) return mapped;
  void* base = nullptr;
  MV_TRY(mapWith(base, static_cast<std::uint64_t>(size), PROT_READ, file.Descriptor(), file.Path()));
  mapped.base_ = base;
  mapped.size_ = static_cast<std::uint64_t>(size);
  // Deltas read the reference mostly front to back, but match anywhere in it.
  ::madvise(base, mapped.size_, MADV_WILLNEED);
  return mapped;
}

Result<MappedFile> MapForWrite(FileHandle& file, std::uint64_t size) {
  // The size must be set before mapping, because touching a page wholly past the end of the file
  // raises SIGBUS.
  if (::ftruncate(file.Descriptor(), static_cast<off_t>(size)) != 0) return Fail(OsError("write", file.Path(), errno));
  MappedFile mapped;
  mapped.writable_ = true;
  if (size == 0) return mapped;
  void* base = nullptr;
  MV_TRY(mapWith(base, size, PROT_READ | PROT_WRITE, file.Descriptor(), file.Path()));
  mapped.base_ = base;
  mapped.size_ = size;
  return mapped;
}

Result<FileHandle> CreateMappableFileIn(const FileHandle& folder, std::string_view name, unsigned mode) {
  // CreateFileIn makes the name without going through what was there; the second open (read
  // and write, which mapping for writing needs) must find that same file.
  FileHandle made = MV_TRY(CreateFileIn(folder, name, mode));
  const std::string n(name);
  FileHandle file(::openat(folder.Descriptor(), n.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC), made.Path());
  if (!file.Valid()) return Fail(OsError("open", made.Path(), errno));
  struct stat a {}, b {};
  // Device and inode together identify a file. The first handle is still open, so its inode number
  // cannot have been reused.
  if (::fstat(made.Descriptor(), &a) != 0 || ::fstat(file.Descriptor(), &b) != 0 || a.st_dev != b.st_dev ||
      a.st_ino != b.st_ino)
    return Fail(OsError("open", made.Path(), EEXIST));
  return file;
}

}  // namespace mv::platform
