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

// One folder being emptied: which folder it is (to recognise it when climbing back through
// ".."), the names it held when listed, and how far the removal has got through them.
struct Level {
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // in the folder above
  std::vector<std::string> names;
  size_t next = 0;
  size_t shownLength = 0;  // of the shown path before this level's name was appended
  int relists = 0;
};

Result<Level> enter(int fd, const std::string& shown) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Fail(sysMessage("stat", shown, errno), ErrorCode::Io);
  Level level;
  level.dev = st.st_dev;
  level.ino = st.st_ino;
  level.names = MV_TRY(FolderEntries(fd, shown));
  return level;
}

// Removes the folder name inside anchor with everything in it. Only the folder being emptied
// is held open (plus the anchor): going down opens the child, going up opens ".." and checks
// it is the folder that was left, so the descriptors in use do not grow with the depth, and
// the shown path is extended and cut back in place rather than rebuilt at every level.
Result<void> removeFolderTree(int anchor, const std::string& name, FileHandle current, std::string shown) {
  std::vector<Level> levels;
  levels.push_back(MV_TRY(enter(current.Descriptor(), shown)));
  levels.back().name = name;
  levels.back().shownLength = shown.size();

  while (!levels.empty()) {
    Level& level = levels.back();
    const int fd = current.Descriptor();
    bool descended = false;
    while (!descended && level.next < level.names.size()) {
      const std::string& entry = level.names[level.next++];
      const size_t cut = shown.size();
      shown += '/';
      shown += entry;
      for (int attempt = 0;; attempt++) {
        // A folder swapped for a link between the look and the open makes openat fail with
        // ELOOP/ENOTDIR; the entry is then looked at again and unlinked as what it now is.
        if (attempt == 3) return Fail(sysMessage("unlinkat", shown, EAGAIN), ErrorCode::Io);
        struct stat st {};
        if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
          if (errno == ENOENT) break;
          return Fail(sysMessage("lstat", shown, errno), ErrorCode::Io);
        }
        if (!S_ISDIR(st.st_mode)) {
          if (::unlinkat(fd, entry.c_str(), 0) == 0 || errno == ENOENT) break;
          return Fail(sysMessage("unlinkat", shown, errno), ErrorCode::Io);
        }
        FileHandle sub(::openat(fd, entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sub.Valid()) {
          if (errno == ENOENT) break;
          if (errno == ELOOP || errno == ENOTDIR) continue;
          return Fail(sysMessage("open", shown, errno), ErrorCode::Io);
        }
        Level child = MV_TRY(enter(sub.Descriptor(), shown));
        child.name = entry;
        child.shownLength = cut;
        current = std::move(sub);
        levels.push_back(std::move(child));
        descended = true;
        break;
      }
      if (!descended) shown.resize(cut);
    }
    if (descended) continue;

    // Emptied as listed. The last level goes through the anchor; the others through "..".
    const Level done = std::move(levels.back());
    levels.pop_back();
    FileHandle parent;
    int parentFd = anchor;
    if (!levels.empty()) {
      parent = FileHandle(::openat(current.Descriptor(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!parent.Valid()) return Fail(sysMessage("open", shown, errno), ErrorCode::Io);
      struct stat st {};
      if (::fstat(parent.Descriptor(), &st) != 0) return Fail(sysMessage("stat", shown, errno), ErrorCode::Io);
      // The folder was moved while it was emptied: its ".." is no longer the folder it was
      // reached from, and the removal must not go on somewhere else.
      if (st.st_dev != levels.back().dev || st.st_ino != levels.back().ino)
        return Fail(fmt::format("拒绝删除：{} 在删除过程中被移走", shown), ErrorCode::PathEscape);
      parentFd = parent.Descriptor();
    }
    if (::unlinkat(parentFd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      const int err = errno;
      if (err != ENOTEMPTY && err != EEXIST) return Fail(sysMessage("unlinkat", shown, err), ErrorCode::Io);
      // Something was added after the listing: the folder is listed again (a few times, so a
      // writer that keeps adding cannot hold the removal for ever).
      if (done.relists >= 3) return Fail(sysMessage("unlinkat", shown, err), ErrorCode::Io);
      Level again = MV_TRY(enter(current.Descriptor(), shown));
      again.name = done.name;
      again.shownLength = done.shownLength;
      again.relists = done.relists + 1;
      levels.push_back(std::move(again));
      continue;
    }
    if (levels.empty()) return {};
    shown.resize(done.shownLength);
    current = std::move(parent);
  }
  return {};
}

Result<void> removeEntry(int dirfd, const std::string& name, const std::string& shownPath) {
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
    FileHandle folder(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) {
      if (errno == ENOENT) return {};
      // Swapped for a link between the look and the open: looked at again.
      if (errno == ELOOP || errno == ENOTDIR) continue;
      return Fail(sysMessage("open", shownPath, errno), ErrorCode::Io);
    }
    return removeFolderTree(dirfd, name, std::move(folder), shownPath);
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
