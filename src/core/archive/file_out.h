#pragma once
// Small file-system steps shared by the extractors and the zip writer, with errors worded
// like the operating system's ("open <path>: permission denied").
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace mv::archivex {

//! "<op> <path>: <reason of errno>" as an Io error.
Error OsError(std::string_view op, std::string_view path, int err);

//! Creates path and its missing parents with permission 0755; an existing folder is fine.
Result<void> MakeDirs(const std::string& path);

//! A file opened for writing (created or truncated); Close() reports the close error.
class OutFile {
 public:
  static Result<OutFile> Create(const std::string& path, unsigned mode);
  OutFile(OutFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }
  OutFile& operator=(OutFile&&) = delete;
  ~OutFile();

  Result<void> Write(const void* data, size_t size);
  Result<void> Close();

 private:
  OutFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::string path_;
};

//! The permission bits to create an extracted file with: read, write and execute bits only
//! (never setuid, setgid or sticky), 0644 when the archive gives none.
unsigned SafeFileMode(uint32_t archiveMode);

}  // namespace mv::archivex
