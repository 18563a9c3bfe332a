// The half of files.h that is the same on every system: error texts, the handle's moves, and
// replacing a file through a temporary beside it. System calls stay in linux/ and win/.
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include <fmt/format.h>

#include "platform/file_lock.h"
#include "platform/files.h"
#include "platform/os_file_calls.h"

namespace mv::platform {
namespace {

// Turns system error numbers into Chinese messages and writes whole files so that path keeps its
// old content until the new content is complete. The replacing and copying functions hand
// replaceThrough a callback that writes the bytes; it owns the temporary, the rename and the
// cleanup. Failures travel back as Result values, and OsError builds their text from opText and
// OsErrorText. The portable namespace at the end adds helpers for checking relative paths, joining
// names and reading with a size limit.
std::string_view opText(std::string_view op) {
  static constexpr std::pair<std::string_view, std::string_view> kOps[] = {
      {"open", "打开"},          {"read", "读取"},          {"write", "写入"},      {"close", "关闭"},
      {"sync", "写入磁盘"},      {"stat", "查看"},          {"lstat", "查看"},      {"mkdir", "创建目录"},
      {"mkdirtemp", "创建临时目录"}, {"remove", "删除"},   {"unlink", "删除"},     {"rmdir", "删除目录"},
      {"rename", "重命名"},      {"dup", "打开"},           {"opendir", "打开目录"}, {"readdir", "读取目录"},
      {"unlinkat", "删除"},      {"chmod", "设置权限"},     {"readdirent", "读取目录"},
      {"touch", "更新修改时间"},  {"lock", "锁定"},         {"map", "映射"},       {"link", "创建硬链接"},
  };
  for (const auto& [en, zh] : kOps)
    if (en == op) return zh;
  // An operation missing from the table is shown under its own name instead of failing.
  return op;
}

// A name beside path that no other writer picks: process id plus a counter.
std::string temporaryNameFor(const std::string& name) {
  // Atomic, so threads replacing the same file at once draw different numbers. For name "a.txt" in
  // process 42 the first result is ".a.txt.tmp-42-0".
  static std::atomic<unsigned> counter{0};
  return fmt::format(".{}.tmp-{}-{}", name, os::ProcessId(), counter++);
}

// Atomic leaves out both syncs; Durable syncs the data before the rename and the folder after it.
enum class Durability { Atomic, Durable };

// Writes through fill into a fresh temporary beside path, then renames it over path.
Result<void> replaceThrough(const std::string& path, unsigned mode,
                            const std::function<Result<void>(FileHandle&)>& fill,
                            Durability durability = Durability::Atomic) {
  auto [parent, name] = SplitLast(path);
  // A path without a last name is refused before anything is created.
  if (name.empty()) return Fail(OsError("open", path, EISDIR));
  // Creating, renaming and removing all go through this one handle, so the temporary and the
  // target share a folder. A bare file name has an empty parent and uses the current folder.
  FileHandle folder = MV_TRY(OpenFolderBeneath(parent.empty() ? std::string(".") : parent, "", MissingFolders::Refuse));
  const std::string temporary = temporaryNameFor(name);
  // The steps run in a lambda so that MV_TRY leaves only the lambda. Every failure then reaches
  // the one cleanup below, after out has been destroyed.
  auto written = [&]() -> Result<void> {
    FileHandle out = MV_TRY(CreateFileIn(folder, temporary, mode));
    // Exactly mode whatever the process's mask: these files are read by other programs.
    MV_TRY(os::SetExactMode(out, mode));
    MV_TRY(fill(out));
    // Must come before the rename: otherwise a crash could leave the final name on data that never
    // reached the disk.
    if (durability == Durability::Durable) MV_TRY(SyncData(out));
    // Closed explicitly because an error reported only at close must still stop the rename.
    MV_TRY(out.Close());
    MV_TRY(RenameIn(folder, temporary, name));
    if (durability == Durability::Durable) MV_TRY(SyncFolder(folder));
    return {};
  }();
  // The result of the removal is dropped so that the caller sees the first error, not one from the
  // cleanup.
  if (!written) (void)RemoveFileIn(folder, temporary);
  return written;
}

}  // namespace

std::string OsErrorText(int err) {
  switch (err) {
    case EACCES:
    case EPERM: return "权限不足";
    case ENOSPC: return "磁盘空间不足";
#ifdef EDQUOT
    case EDQUOT: return "磁盘空间不足";
#endif
    case ENOENT: return "文件或目录不存在";
    case EROFS: return "只读文件系统";
    case EEXIST: return "文件已存在";
    case ENOTDIR: return "不是目录";
    case EISDIR: return "是一个目录";
    case ENOTEMPTY: return "目录不为空";
    case EIO: return "输入/输出错误";
    case EBUSY: return "文件正被占用";
#ifdef ETXTBSY
    case ETXTBSY: return "文件正被运行的程序占用";
#endif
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

Error OsError(std::string_view op, std::string_view path, int err) {
  // A full disk and an exhausted quota both become DiskFull, so callers can tell them from other
  // Io errors. OsError("open", "/a", EACCES) reads "打开 /a 失败：权限不足" and carries Io.
  bool full = err == ENOSPC;
#ifdef EDQUOT
  full = full || err == EDQUOT;
#endif
  return Error(fmt::format("{} {} 失败：{}", opText(op), path, OsErrorText(err)), full ? ErrorCode::DiskFull : ErrorCode::Io);
}

// Call it straight after the failing call, since later library calls may overwrite errno.
int LastOsError() { return errno; }

// The source is left with -1, so a descriptor has one owner at a time.
FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    // Moving into old also sets fd_ to -1. The previous descriptor is released at the end of this
    // block, when this handle already holds the new one.
    FileHandle old(std::move(*this));  // closed by the system's destructor as it goes
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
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
  // Opened before replaceThrough runs, so an unreadable source fails without creating a temporary.
  FileHandle in = MV_TRY(OpenForRead(from));
  return replaceThrough(to, 0644, [&](FileHandle& out) -> Result<void> {
    std::vector<char> buffer(1 << 20);
    int64_t copied = 0;
    for (;;) {
      size_t n = MV_TRY(in.ReadSome(buffer.data(), buffer.size()));
      if (n == 0) return {};
      MV_TRY(out.WriteAll(buffer.data(), n));
      copied += static_cast<int64_t>(n);
      // progress receives the running total after each written chunk; an empty file never calls
      // it. Answering false ends as an error, so the temporary is removed and the target stays as
      // it was.
      if (progress && !progress(copied)) return Fail(Error("copy stopped", ErrorCode::Cancelled));
    }
  });
}

Error NotALockFile(std::string_view shownPath) {
  return Error(fmt::format("{} 不是普通文件，不能用作锁文件；请删除它后再试", shownPath), ErrorCode::Invalid);
}

Result<void> LinkOrCopyIn(const FileHandle& fromFolder, std::string_view from, const FileHandle& toFolder,
                          std::string_view to, SecondName how) {
  // Opened even when a link will do, so a source that cannot be read fails before a second name
  // appears.
  FileHandle in = MV_TRY(OpenForReadIn(fromFolder, from));
  // An answer of false falls through to the copy below, while an error ends the call.
  if (how == SecondName::LinkWhereAllowed && MV_TRY(os::HardLinkIn(fromFolder, from, toFolder, to))) return {};
  // Taken from the open handle, so mode and content come from the same file even if the name is
  // changed meanwhile.
  const unsigned mode = MV_TRY(os::ModeOf(in));
  FileHandle out = MV_TRY(CreateFileIn(toFolder, to, mode));
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const size_t n = MV_TRY(in.ReadSome(buffer.data(), buffer.size()));
    if (n == 0) break;
    MV_TRY(out.WriteAll(buffer.data(), n));
  }
  MV_TRY(os::SetExactMode(out, mode));
  MV_TRY(SyncData(out));
  return out.Close();
}

}  // namespace mv::platform

namespace mv::platform::portable {

Result<std::vector<std::string>> PlainNames(std::string_view relative, std::string_view alsoRefused) {
  std::vector<std::string> names;
  if (relative.empty()) return names;
  size_t start = 0;
  // The <= lets a trailing slash be seen: for "a/" start becomes 2, equal to the size, and the
  // empty last segment is refused. For "a" start becomes 2, past size 1, and the loop ends.
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string n(relative.substr(start, end - start));
    // Each character of alsoRefused is forbidden on its own; an empty set forbids nothing more.
    if (n.empty() || n == "." || n == ".." || n.find_first_of(alsoRefused) != std::string::npos)
      return Fail(Error(fmt::format("拒绝路径 {:?}：不能含空段、. 或 ..", relative), ErrorCode::PathEscape));
    names.push_back(std::move(n));
    start = end + 1;
  }
  return names;
}

std::string Joined(const std::string& parent, std::string_view name, char separator) {
  if (parent.empty()) return std::string(name);
  // A parent that already ends in a separator gets no second one: "/" and "a" give "/a".
  if (parent.back() == '/' || parent.back() == separator) return parent + std::string(name);
  return parent + separator + std::string(name);
}

Result<std::string> ReadAtMost(FileHandle& file, const std::string& path, size_t maxBytes) {
  std::string data;
  char buf[64 * 1024];
  for (;;) {
    size_t n = MV_TRY(file.ReadSome(buf, sizeof buf));
    if (n == 0) break;
    // Checked before appending, so data never outgrows maxBytes. With a limit of 10, ten bytes
    // pass and eleven fail with EFBIG.
    if (data.size() + n > maxBytes) return Fail(OsError("read", path, EFBIG));
    data.append(buf, n);
  }
  return data;
}

}  // namespace mv::platform::portable
