#include "core/archive/file_out.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

namespace mv::archivex {

Error OsError(std::string_view op, std::string_view path, int err) {
  std::string reason = std::strerror(err);
  if (!reason.empty()) reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
  return Error(fmt::format("{} {}: {}", op, path, reason), ErrorCode::Io);
}

Result<void> MakeDirs(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, ENOTDIR));
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MV_TRY(MakeDirs(path.substr(0, slash)));
  if (mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Another writer may have made it in between.
    if (err == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, err));
  }
  return {};
}

Result<OutFile> OutFile::Create(const std::string& path, unsigned mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return Fail(OsError("open", path, errno));
  return OutFile(fd, path);
}

OutFile::~OutFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> OutFile::Write(const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(OsError("write", path_, errno));
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

Result<void> OutFile::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Fail(OsError("close", path_, errno));
  return {};
}

unsigned SafeFileMode(uint32_t archiveMode) {
  unsigned perm = archiveMode & 0777;
  return perm == 0 ? 0644 : perm;
}

}  // namespace mv::archivex
