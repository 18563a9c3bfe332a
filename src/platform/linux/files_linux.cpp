#include "platform/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include <fmt/format.h>

#include "platform/linux/folder_entries.h"

namespace mv::platform {
namespace {

// A name beside path that no other writer picks: process id plus a counter.
std::string temporaryNameFor(const std::string& name) {
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.tmp-{}-{}", name, ::getpid(), counter++);
}

enum class Durability { Atomic, Durable };

// Writes through fill into a fresh temporary beside path, then renames it over path.
Result<void> replaceThrough(const std::string& path, unsigned mode,
                            const std::function<Result<void>(FileHandle&)>& fill,
                            Durability durability = Durability::Atomic) {
  auto [parent, name] = SplitLast(path);
  if (name.empty()) return Fail(OsError("open", path, EISDIR));
  FileHandle folder = MV_TRY(OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", MissingFolders::Refuse));
  const std::string temporary = temporaryNameFor(name);
  auto written = [&]() -> Result<void> {
    FileHandle out = MV_TRY(CreateFileIn(folder, temporary, mode));
    // Exactly mode whatever the process's mask: these files are read by other programs.
    if (::fchmod(out.Descriptor(), mode) != 0) return Fail(OsError("chmod", out.Path(), errno));
    MV_TRY(fill(out));
    if (durability == Durability::Durable) MV_TRY(SyncData(out));
    MV_TRY(out.Close());
    MV_TRY(RenameIn(folder, temporary, name));
    if (durability == Durability::Durable) MV_TRY(SyncFolder(folder));
    return {};
  }();
  if (!written) (void)RemoveFileIn(folder, temporary);
  return written;
}

}  // namespace

std::string OsErrorText(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "权限不足";
    case ENOSPC:
    case EDQUOT: return "磁盘空间不足";
    case ENOENT: return "文件或目录不存在";
    case EROFS: return "只读文件系统";
    case EEXIST: return "文件已存在";
    case ENOTDIR: return "不是目录";
    case EISDIR: return "是一个目录";
    case ENOTEMPTY: return "目录不为空";
    case EIO: return "输入/输出错误";
    case EBUSY: return "文件正被占用";
    case ETXTBSY: return "文件正被运行的程序占用";
    case ELOOP: return "符号链接过多或指向链接";
    case ENAMETOOLONG: return "文件名过长";
    case EFBIG: return "文件过大";
    case EMFILE:
    case ENFILE: return "打开的文件过多";
    case ENOMEM: return "内存不足";
    case EXDEV: return "不能跨文件系统移动";
    case EINVAL: return "无效的参数";
    case EAGAIN: return "资源暂时不可用";
    case ECONNREFUSED: return "连接被拒绝";
    case ECONNRESET: return "连接被重置";
    case ECONNABORTED: return "连接被中止";
    case ETIMEDOUT: return "连接超时";
    case ENETUNREACH: return "网络不可达";
    case EHOSTUNREACH: return "主机不可达";
    default: break;
  }
  // Rare numbers keep the system's words after a Chinese lead so the page never shows bare English.
  return fmt::format("系统错误 {}：{}", err, std::strerror(err));
}

namespace {

std::string_view opText(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> kOps[] = {
      {"open", "打开"},          {"read", "读取"},          {"write", "写入"},      {"close", "关闭"},
      {"sync", "写入磁盘"},      {"stat", "查看"},          {"lstat", "查看"},      {"mkdir", "创建目录"},
      {"mkdirtemp", "创建临时目录"}, {"remove", "删除"},   {"unlink", "删除"},     {"rmdir", "删除目录"},
      {"rename", "重命名"},      {"dup", "打开"},           {"opendir", "打开目录"}, {"readdir", "读取目录"},
      {"unlinkat", "删除"},      {"chmod", "设置权限"},     {"touch", "更新修改时间"}, {"lock", "锁定"},
  };
  for (const auto& [en, zh] : kOps)
    if (en == op) return zh;
  return op;
}

}  // namespace

Error OsError(std::string_view op, std::string_view path, int err) {
  return Error(fmt::format("{} {} 失败：{}", opText(op), path, OsErrorText(err)), ErrorCode::Io);
}

int LastOsError() { return errno; }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

Result<void> FileHandle::WriteAll(const void* data, size_t size) {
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

Result<size_t> FileHandle::ReadSome(void* data, size_t size) {
  for (;;) {
    ssize_t n = ::read(fd_, data, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail(OsError("read", path_, errno));
  }
}

Result<size_t> FileHandle::ReadAt(void* data, size_t size, int64_t offset) {
  auto* p = static_cast<char*>(data);
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd_, p + got, size - got, static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Fail(OsError("read", path_, errno));
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

Result<int64_t> FileHandle::Size() const {
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return Fail(OsError("stat", path_, errno));
  return static_cast<int64_t>(st.st_size);
}

Result<FileHandle> OpenForRead(const std::string& path) {
  auto [parent, name] = SplitLast(path);
  FileHandle folder = MV_TRY(OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", MissingFolders::Refuse));
  FileHandle file = MV_TRY(OpenForReadIn(folder, name));
  ::posix_fadvise(file.Descriptor(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return file;
}

Result<void> FileHandle::Close() {
  int fd = fd_;
  fd_ = -1;
  if (fd >= 0 && ::close(fd) != 0) return Fail(OsError("close", path_, errno));
  return {};
}

Result<void> SyncData(FileHandle& file) {
  if (::fdatasync(file.Descriptor()) != 0) return Fail(OsError("sync", file.Path(), errno));
  return {};
}

void StartWriteback(FileHandle& file, int64_t offset, int64_t length) {
  ::sync_file_range(file.Descriptor(), offset, length, SYNC_FILE_RANGE_WRITE);
}

Result<void> SyncFolder(const FileHandle& folder) {
  if (::fsync(folder.Descriptor()) != 0) return Fail(OsError("sync", folder.Path(), errno));
  return {};
}

Result<void> SyncFileSystemOf(const std::string& path) {
  FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
  if (!folder.Valid()) return Fail(OsError("open", path, errno));
  // syncfs waits for the write-back of the whole file system (not only of this process), and
  // reports a write-back error (EIO, ENOSPC) raised on it since the descriptor was opened.
  if (::syncfs(folder.Descriptor()) != 0) return Fail(OsError("sync", path, errno));
  return {};
}

Result<void> EnsureFolder(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, ENOTDIR));
  }
  auto slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MV_TRY(EnsureFolder(path.substr(0, slash)));
  if (::mkdir(path.c_str(), 0755) != 0) {
    int err = errno;
    // Another writer may have made it in between.
    if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    return Fail(OsError("mkdir", path, err));
  }
  // The umask can only take bits away from 0755, but a default ACL on the parent decides in
  // its place; the folder is opened without following a link and its mode checked itself.
  FileHandle made(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
  if (!made.Valid()) return Fail(OsError("open", path, errno));
  if (::fstat(made.Descriptor(), &st) != 0) return Fail(OsError("stat", path, errno));
  if ((st.st_mode & 07022) != 0 && ::fchmod(made.Descriptor(), st.st_mode & 0755) != 0)
    return Fail(OsError("chmod", path, errno));
  return {};
}

Result<void> ReplaceFileAtomically(const std::string& path, std::string_view content, unsigned mode) {
  return replaceThrough(path, mode, [&](FileHandle& out) { return out.WriteAll(content.data(), content.size()); });
}

Result<void> ReplaceFileDurably(const std::string& path, std::string_view content, unsigned mode) {
  return replaceThrough(
      path, mode, [&](FileHandle& out) { return out.WriteAll(content.data(), content.size()); }, Durability::Durable);
}

Result<void> CopyFileAtomically(const std::string& from, const std::string& to,
                                const std::function<bool(int64_t)>& progress) {
  FileHandle in = MV_TRY(OpenForRead(from));
  return replaceThrough(to, 0644, [&](FileHandle& out) -> Result<void> {
    std::vector<char> buffer(1 << 20);
    int64_t copied = 0;
    for (;;) {
      size_t n = MV_TRY(in.ReadSome(buffer.data(), buffer.size()));
      if (n == 0) return {};
      MV_TRY(out.WriteAll(buffer.data(), n));
      copied += static_cast<int64_t>(n);
      if (progress && !progress(copied)) return Fail(Error("copy stopped", ErrorCode::Cancelled));
    }
  });
}

Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), path);
  if (!file.Valid()) return Fail(OsError("open", path, errno));
  struct stat st {};
  if (::fstat(file.Descriptor(), &st) != 0) return Fail(OsError("stat", path, errno));
  if (S_ISDIR(st.st_mode)) return Fail(OsError("read", path, EISDIR));
  if (!S_ISREG(st.st_mode)) return Fail(Error(fmt::format("读取 {} 失败：不是普通文件", path), ErrorCode::Io));
  if (static_cast<uint64_t>(st.st_size) > maxBytes) return Fail(OsError("read", path, EFBIG));
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    size_t n = MV_TRY(file.ReadSome(buf, sizeof buf));
    if (n == 0) break;
    // The file may grow while it is read.
    if (data.size() + n > maxBytes) return Fail(OsError("read", path, EFBIG));
    data.append(buf, n);
  }
  return data;
}

Result<std::vector<std::string>> ListFolder(const std::string& path) {
  FileHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), path);
  if (!folder.Valid()) return Fail(OsError("open", path, errno));
  return FolderEntries(folder.Descriptor(), path);
}

Result<std::string> CurrentFolder() {
  char buf[PATH_MAX];
  if (!::getcwd(buf, sizeof buf)) return Fail(Error(fmt::format("无法获取当前目录：{}", OsErrorText(errno)), ErrorCode::Io));
  return std::string(buf);
}

Result<PathKind> KindOfPath(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
    return Fail(Error(fmt::format("{}: {}", path, OsErrorText(errno)), ErrorCode::Io));
  }
  if (S_ISDIR(st.st_mode)) return PathKind::Folder;
  if (S_ISREG(st.st_mode)) return PathKind::File;
  return PathKind::Other;
}

Result<EntryInfo> InspectEntry(const std::string& path, LinkAtPath link) {
  struct stat st {};
  const bool follow = link == LinkAtPath::Follow;
  if ((follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return Fail(OsError(follow ? "stat" : "lstat", path, errno));
  EntryInfo info;
  info.kind = S_ISDIR(st.st_mode) ? PathKind::Folder : S_ISREG(st.st_mode) ? PathKind::File : PathKind::Other;
  info.size = static_cast<int64_t>(st.st_size);
  info.permissions = st.st_mode & 07777;
  info.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  info.modifiedNanoseconds = static_cast<int64_t>(st.st_mtim.tv_nsec);
  return info;
}

Result<void> MarkModifiedNow(const std::string& path) {
  if (::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) != 0) return Fail(OsError("touch", path, errno));
  return {};
}

Result<std::string> CreateScratchFolder(std::string_view prefix) {
  std::error_code ec;
  std::string base = std::filesystem::temp_directory_path(ec).string();
  if (ec || base.empty()) base = "/tmp";
  std::string path = fmt::format("{}/{}XXXXXX", base, prefix);
  MV_TRY(MakeScratchFolder(path));  // also sweeps what killed runs left
  return path;
}

Result<int64_t> FreeSpaceAt(const std::string& path) {
  std::string at = path.empty() ? std::string(".") : path;
  for (;;) {
    struct statvfs vfs {};
    if (::statvfs(at.c_str(), &vfs) == 0)
      return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
    const int err = errno;
    if ((err != ENOENT && err != ENOTDIR) || at == "." || at == "/") return Fail(OsError("statvfs", at, err));
    while (at.size() > 1 && at.back() == '/') at.pop_back();
    const size_t slash = at.rfind('/');
    at = slash == std::string::npos ? "." : slash == 0 ? "/" : at.substr(0, slash);
  }
}

Result<FolderAccess> InspectFolder(const std::string& path) {
  FolderAccess access;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return access;
    return Fail(OsError("stat", path, errno));
  }
  access.exists = true;
  access.ownedByUser = st.st_uid == ::geteuid();
  access.ownedBySystem = st.st_uid == 0;
  access.writableByOthers = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
  access.sticky = (st.st_mode & S_ISVTX) != 0;
  return access;
}

std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "";
}

std::pair<std::string, std::string> SplitLast(std::string_view path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string_view::npos) return {"", std::string(path)};
  std::string parent(path.substr(0, slash));
  if (parent.empty()) parent = "/";
  return {parent, std::string(path.substr(slash + 1))};
}

}  // namespace mv::platform
