// File work of the one-setup cache: folders, the streamed copy and whole-file writes. Every
// file appears under its final name only once it is complete.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "core/devimage/onesetup_cache.h"
#include "core/devimage/onesetup_files.h"

namespace mv::onesetupcache {
namespace {

Error systemError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {}: {}", op, path, std::strerror(err)), ErrorCode::Io);
}

// Closes a descriptor on every way out.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  //! Closes now and reports the result.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

Result<void> writeAll(int fd, const char* data, size_t size, std::string_view path) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(systemError("write", path, errno));
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

Result<void> makeDirs(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(systemError("mkdir", path, ENOTDIR));
  }
  std::string parent = pathrules::Dir(path);
  if (parent != path) MV_TRY(makeDirs(parent));
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return Fail(systemError("mkdir", path, errno));
  return {};
}

Result<void> writeFileWhole(const std::string& path, std::string_view content) {
  std::string temp = path + ".part";
  ::unlink(temp.c_str());
  Fd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (out.get() < 0) return Fail(systemError("open", temp, errno));
  if (auto w = writeAll(out.get(), content.data(), content.size(), temp); !w) {
    ::unlink(temp.c_str());
    return w;
  }
  if (out.close() != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail(systemError("close", temp, err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return Fail(systemError("rename", temp, err));
  }
  return {};
}

Result<void> copyFile(const std::string& source, const std::string& destination) {
  MV_TRY(makeDirs(pathrules::Dir(destination)));
  Fd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return Fail(systemError("open", source, errno));

  std::string temp = destination + ".part";
  ::unlink(temp.c_str());  // a leftover of an interrupted copy
  // Created afresh (never through a planted link), 0666 before the process's mask.
  Fd out(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) return Fail(systemError("open", temp, errno));

  Result<void> copied;
  std::vector<char> buffer(1 << 20);
  while (true) {
    ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      copied = Fail(systemError("read", source, errno));
      break;
    }
    if (n == 0) break;
    copied = writeAll(out.get(), buffer.data(), static_cast<size_t>(n), temp);
    if (!copied) break;
  }
  int closeRc = out.close();
  int closeErr = errno;
  if (!copied) {
    ::unlink(temp.c_str());
    return copied;
  }
  if (closeRc != 0) {
    ::unlink(temp.c_str());
    return Fail(systemError("close", temp, closeErr));
  }
  // rename replaces an existing destination in one step, so a failed copy never costs the
  // copy that was there before.
  if (::rename(temp.c_str(), destination.c_str()) != 0) return Fail(systemError("rename", temp, errno));
  return {};
}

}  // namespace mv::onesetupcache
