// The bounded walk of a product folder with folder handles (openat, fstatat) and the
// listing's entry types, so that a file costs no path lookup of its own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/files.h"

namespace mv::platform {
namespace {

struct Entry {
  std::string name;
  unsigned char type;
};

// The listing of an open folder, sorted by name; the handle stays open.
std::vector<Entry> sortedEntries(const FileHandle& folder) {
  std::vector<Entry> entries;
  int listed = ::dup(folder.Descriptor());  // closedir closes the descriptor it was given
  if (listed < 0) return entries;
  DIR* d = ::fdopendir(listed);
  if (!d) {
    ::close(listed);
    return entries;
  }
  while (dirent* e = ::readdir(d)) {
    const char* n = e->d_name;
    if (n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0))) continue;
    entries.push_back({n, e->d_type});
  }
  ::closedir(d);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return entries;
}

class Walker {
 public:
  Walker(int maxDepth, const std::function<bool(const WalkedFile&)>& visit) : maxDepth_(maxDepth), visit_(visit) {}

  bool folder(const FileHandle& dir, std::string& path, int depth) {
    const size_t base = path.size();
    const bool atSystemRoot = path == "/";
    for (const Entry& e : sortedEntries(dir)) {
      bool isFolder = e.type == DT_DIR;
      if (e.type == DT_UNKNOWN) {
        struct stat st {};
        if (::fstatat(dir.Descriptor(), e.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        isFolder = S_ISDIR(st.st_mode);
      }
      if (!atSystemRoot) path += '/';
      path += e.name;
      bool stop = false;
      if (!isFolder) {
        stop = visit_(WalkedFile{dir, e.name, path, depth});
      } else if (depth + 1 <= maxDepth_) {
        FileHandle sub(::openat(dir.Descriptor(), e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC), path);
        if (sub.Valid()) stop = folder(sub, path, depth + 1);
      }
      path.resize(base);
      if (stop) return true;
    }
    return false;
  }

 private:
  int maxDepth_;
  const std::function<bool(const WalkedFile&)>& visit_;
};

}  // namespace

bool WalkFiles(const std::string& root, int maxDepth, const std::function<bool(const WalkedFile&)>& visit) {
  FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), root);
  if (!dir.Valid()) return false;
  std::string path = root;
  return Walker(maxDepth, visit).folder(dir, path, 0);
}

bool IsExecutableIn(const FileHandle& folder, std::string_view name) {
  const std::string n(name);
  struct stat st {};
  if (::fstatat(folder.Descriptor(), n.c_str(), &st, 0) != 0 || !S_ISREG(st.st_mode)) return false;
  // Without any execute bit no one may run it; the permission check proper is the system's.
  if ((st.st_mode & 0111) == 0) return false;
  return ::faccessat(folder.Descriptor(), n.c_str(), X_OK, 0) == 0;
}

}  // namespace mv::platform
