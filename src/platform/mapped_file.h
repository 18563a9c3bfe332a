#pragma once
// Whole files mapped into memory: a large reference file is read through the page cache
// instead of into the heap, and a large output file is written the same way, so its pages
// can go to the disk (and leave memory) while the rest is still being made.
#include <cstdint>
#include <string_view>

#include "base/error.h"
#include "platform/files.h"

namespace mv::platform {

//! A mapping of a whole file; unmapped when the holder goes. Move-only. An empty file gives
//! an empty mapping (Data() is null).
class MappedFile {
 public:
  MappedFile() = default;
  MappedFile(MappedFile&& other) noexcept;
  MappedFile& operator=(MappedFile&& other) noexcept;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  const unsigned char* Data() const { return static_cast<const unsigned char*>(base_); }
  //! Null for a read-only mapping.
  unsigned char* MutableData() const { return writable_ ? static_cast<unsigned char*>(base_) : nullptr; }
  std::uint64_t Size() const { return size_; }

  //! Writes a writable mapping's changed pages to the file and the file to the disk, waiting.
  Result<void> Flush(FileHandle& file);

 private:
  friend Result<MappedFile> MapForRead(const FileHandle& file);
  friend Result<MappedFile> MapForWrite(FileHandle& file, std::uint64_t size);
  void Release();

  void* base_ = nullptr;
  std::uint64_t size_ = 0;
  bool writable_ = false;
  void* mapping_ = nullptr;  // the mapping object where the system has one (Windows)
};

//! The whole of file, opened for reading, mapped read-only.
Result<MappedFile> MapForRead(const FileHandle& file);
//! Gives file (opened by CreateMappableFileIn) exactly size bytes and maps them for writing.
Result<MappedFile> MapForWrite(FileHandle& file, std::uint64_t size);
//! A new file name in folder, opened for reading and writing so that it can be mapped for
//! writing; whatever was there (a file, a link) is unlinked first, never written through.
Result<FileHandle> CreateMappableFileIn(const FileHandle& folder, std::string_view name, unsigned mode);

}  // namespace mv::platform
