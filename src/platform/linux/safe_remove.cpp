#include "platform/safe_remove.h"

#include "platform/files.h"
#include "platform/linux/folder_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace mv::platform {
namespace {

std::string sysMessage(std::string_view op, std::string_view path, int err) {
  return OsError(op, path, err).Message();
}

std::vector<std::string> splitNames(std::string_view relative) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    names.emplace_back(relative.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

Result<void> removeEntry(int dirfd, const std::string& name, const std::string& shownPath);

// Empties the folder open as fd; entries are listed first so that removing them does not
// disturb the listing.
Result<void> clearFolder(int fd, const std::string& shownPath) {
  const std::vector<std::string> names = MV_TRY(FolderEntries(fd, shownPath));
  for (const std::string& n : names) MV_TRY(removeEntry(fd, n, shownPath + "/" + n));
  return {};
}

Result<void> removeEntry(int dirfd, const std::string& name, const std::string& shownPath) {
  // A folder swapped for a link between the look and the open makes openat fail with
  // ELOOP/ENOTDIR; the entry is then looked at again and unlinked as what it now is.
  for (int attempt = 0; attempt < 3; attempt++) {
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return {};
      return Fail(sysMessage("lstat", shownPath, errno), ErrorCode::Io);
    }
    if (!S_ISDIR(st.st_mode)) {
      if (::unlinkat(dirfd, name.c_str(), 0) == 0 || errno == ENOENT) return {};
      return Fail(sysMessage("unlinkat", shownPath, errno), ErrorCode::Io);
    }
    FileHandle sub(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!sub.Valid()) {
      if (errno == ENOENT) return {};
      if (errno == ELOOP || errno == ENOTDIR) continue;
      return Fail(sysMessage("open", shownPath, errno), ErrorCode::Io);
    }
    MV_TRY(clearFolder(sub.Descriptor(), shownPath));
    if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
    return Fail(sysMessage("unlinkat", shownPath, errno), ErrorCode::Io);
  }
  return Fail(sysMessage("unlinkat", shownPath, EAGAIN), ErrorCode::Io);
}

}  // namespace

std::string ResolveExistingPrefix(std::string_view path) {
  std::string resolved;
  if (path.empty() || path[0] != '/') {
    char cwd[PATH_MAX];
    resolved = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
  } else {
    resolved = "/";
  }
  bool existing = true;
  for (const std::string& name : splitNames(path)) {
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      // resolved holds no links, so its lexical parent is its physical parent.
      size_t cut = resolved.find_last_of('/');
      resolved.resize(cut == 0 ? 1 : cut);
      continue;
    }
    std::string candidate = resolved == "/" ? "/" + name : resolved + "/" + name;
    if (existing) {
      if (char* real = ::realpath(candidate.c_str(), nullptr)) {
        resolved = real;
        std::free(real);
        continue;
      }
      existing = false;
    }
    resolved = std::move(candidate);
  }
  return resolved;
}

Result<void> RemoveTreeBeneath(std::string_view root, std::string_view relative) {
  std::vector<std::string> names = splitNames(relative);
  for (const std::string& n : names)
    if (n.empty() || n == "." || n == "..")
      return Fail(fmt::format("拒绝删除 {} 下的 {:?}：路径不合法", root, relative), ErrorCode::PathEscape);

  const std::string rootText(root);
  FileHandle dir(::open(rootText.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.Valid()) {
    if (errno == ENOENT) return {};
    return Fail(sysMessage("open", rootText, errno), ErrorCode::Io);
  }
  std::string shown = rootText;
  for (size_t i = 0; i + 1 < names.size(); i++) {
    shown += "/" + names[i];
    FileHandle next(::openat(dir.Descriptor(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.Valid()) {
      if (errno == ENOENT) return {};
      if (errno == ELOOP || errno == ENOTDIR)
        return Fail(fmt::format("拒绝删除：{} 不是真实的文件夹（可能是链接）", shown), ErrorCode::PathEscape);
      return Fail(sysMessage("open", shown, errno), ErrorCode::Io);
    }
    dir = std::move(next);
  }
  return removeEntry(dir.Descriptor(), names.back(), shown + "/" + names.back());
}

}  // namespace mv::platform
