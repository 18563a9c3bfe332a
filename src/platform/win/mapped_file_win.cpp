/*
 * Maps whole files into memory for reading or writing. The map functions fill a MappedFile with a
 * view and its mapping object, and Flush takes changes from the view through the file to the disk.
 * An empty file gets no view, yet counts as success.
 */
#include <windows.h>

#include <utility>

#include "platform/mapped_file.h"
#include "platform/win/file_handles.h"

namespace mv::platform {

// Clearing the members makes a second call harmless.
void MappedFile::Release() {
  if (base_) ::UnmapViewOfFile(base_);
  if (mapping_) ::CloseHandle(static_cast<HANDLE>(mapping_));
  base_ = nullptr;
  mapping_ = nullptr;
  size_ = 0;
}

Result<void> MappedFile::Flush(FileHandle& file) {
  // FlushViewOfFile hands changed pages to the file but does not wait for the disk, so SyncData
  // has to come after it. Length 0 means the whole view.
  if (base_ && writable_ && !::FlushViewOfFile(base_, 0)) return Fail(win::Win32Error("sync", file.Path()));
  return SyncData(file);
}

namespace {

// size must not be 0, which CreateFileMappingW would take as the file's current length. base and
// mapping are set only on success, so a failure leaves the caller's object empty.
Result<void> mapInto(void*& base, void*& mapping, const FileHandle& file, std::uint64_t size, bool writable) {
  HANDLE m = ::CreateFileMappingW(win::HandleOf(file), nullptr, writable ? PAGE_READWRITE : PAGE_READONLY,
                                  static_cast<DWORD>(size >> 32), static_cast<DWORD>(size & 0xffffffffu), nullptr);
  if (!m) return Fail(win::Win32Error("map", file.Path()));
  void* view = ::MapViewOfFile(m, writable ? FILE_MAP_WRITE : FILE_MAP_READ, 0, 0, static_cast<SIZE_T>(size));
  if (!view) {
    // The error is built before CloseHandle, which could change the last error code.
    Error e = win::Win32Error("map", file.Path());
    ::CloseHandle(m);
    return Fail(std::move(e));
  }
  base = view;
  mapping = m;
  return {};
}

}  // namespace

Result<MappedFile> MapForRead(const FileHandle& file) {
  const std::int64_t size = MV_TRY(file.Size());
  MappedFile mapped;
  if (size == 0) return mapped;
  MV_TRY(mapInto(mapped.base_, mapped.mapping_, file, static_cast<std::uint64_t>(size), false));
  mapped.size_ = static_cast<std::uint64_t>(size);
  return mapped;
}

Result<MappedFile> MapForWrite(FileHandle& file, std::uint64_t size) {
  MappedFile mapped;
  mapped.writable_ = true;
  if (size == 0) return mapped;
  // A read-write mapping of this size grows the file to it.
  MV_TRY(mapInto(mapped.base_, mapped.mapping_, file, size, true));
  mapped.size_ = size;
  return mapped;
}

Result<FileHandle> CreateMappableFileIn(const FileHandle& folder, std::string_view name, unsigned mode) {
  // Windows' CreateFileIn already opens for reading and writing.
  return CreateFileIn(folder, name, mode);
}

}  // namespace mv::platform
