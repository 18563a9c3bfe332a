/*
 * Walks a folder tree depth-first on directory handles and passes what is not a folder to a
 * callback. Walker alternates between folder(), which owns one open directory, and entries(),
 * which goes through its sorted listing and descends. One path string serves the whole recursion,
 * and a WalkedFile merely refers to it, so its fields must not be kept after the callback returns.
 */
#include "core/products/tree_walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace mv::openproduct {
namespace {

struct Entry {
  std::string name;
  unsigned char type;
};

// The listing of an open folder, sorted by name.
std::vector<Entry> sortedEntries(DIR* d) {
  std::vector<Entry> entries;
  while (dirent* e = readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    // The name is copied into the entry because a later readdir may overwrite the dirent.
    entries.push_back({n, e->d_type});
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

class Walker {
 public:
  Walker(int maxDepth, const std::function<bool(const WalkedFile&)>& visit) : maxDepth_(maxDepth), visit_(visit) {}

  // Takes over dirFd and closes it.
  bool folder(int dirFd, std::string& path, int depth) {
    // On success the stream owns dirFd and closedir closes it, so it must stay open until
    // entries() has finished its *at() calls. On failure ownership stays here, hence the explicit
    // close.
    DIR* d = fdopendir(dirFd);
    if (!d) {
      close(dirFd);
      return false;
    }
    bool stopped = entries(dirFd, sortedEntries(d), path, depth);
    closedir(d);
    return stopped;
  }

 private:
  bool entries(int dirFd, std::vector<Entry> entries, std::string& path, int depth) {
    const size_t base = path.size();
    // A root of "/" already ends in a slash: "bin" below it becomes "/bin", not "//bin".
    const bool atSystemRoot = path == "/";
    for (Entry& e : entries) {
      unsigned char type = e.type;
      // Some file systems do not report a type in the listing. The stat does not follow links, so
      // a link to a folder is visited as a file and not entered; an entry that cannot be examined
      // is skipped.
      if (type == DT_UNKNOWN) {
        struct stat st {};
        if (fstatat(dirFd, e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (!atSystemRoot) path += '/';
      path += e.name;
      bool stop = false;
      if (type == DT_DIR) {
        if (depth + 1 <= maxDepth_) {
          // O_NOFOLLOW covers a folder replaced by a link since it was listed: the open fails and
          // the entry is passed over.
          int sub = openat(dirFd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
          if (sub >= 0) stop = folder(sub, path, depth + 1);
        }
      } else {
        stop = visit_(WalkedFile{dirFd, e.name, path, type, depth});
      }
      // Cuts the shared path back to this folder, so that the next sibling is not appended to the
      // previous one.
      path.resize(base);
      if (stop) return true;
    }
    return false;
  }

  int maxDepth_;
  const std::function<bool(const WalkedFile&)>& visit_;
};

}  // namespace

bool walkFiles(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit) {
  // Unlike the folders below it, the root may itself be a link to a folder.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  std::string path = root;
  return Walker(maxDepth, visit).folder(fd, path, 0);
}

bool isExecutableFile(const WalkedFile& file) {
  struct stat st {};
  // Flags of 0 follow links, so a link to an executable regular file counts and a dangling one
  // does not.
  if (fstatat(file.dirFd, file.name.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  // Without any execute bit no one may run it; the permission check proper is the system's.
  if ((st.st_mode & 0111) == 0) return false;
  return faccessat(file.dirFd, file.name.c_str(), X_OK, 0) == 0;
}

}  // namespace mv::openproduct
