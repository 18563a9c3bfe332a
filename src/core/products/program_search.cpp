#include "core/products/program_search.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

#include <fmt/format.h>

#include "core/base/text.h"
#include "platform/files.h"

namespace mv::openproduct {
namespace {

std::string lastElement(const std::string& p) {
  std::string s = p;
  std::replace(s.begin(), s.end(), '\\', '/');
  while (!s.empty() && s.back() == '/') s.pop_back();
  auto pos = s.rfind('/');
  return pos == std::string::npos ? s : s.substr(pos + 1);
}

bool endsWithExe(const std::string& lowerName) {
  return lowerName.size() >= 4 && lowerName.compare(lowerName.size() - 4, 4, ".exe") == 0;
}

// Visits files below root in walk order until visit returns true. Folders whose depth
// (separators in the path relative to root, plus one) exceeds maxDepth are not entered.
bool walk(const std::string& dir, int depth, int maxDepth,
          const std::function<bool(const std::string& path, const std::string& name)>& visit) {
  auto names = sortedEntryNames(dir);
  if (!names) return false;  // unreadable folders are passed over
  for (const std::string& name : *names) {
    std::string path = dir == "/" ? "/" + name : dir + "/" + name;
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth + 1 <= maxDepth && walk(path, depth + 1, maxDepth, visit)) return true;
      continue;
    }
    if (visit(path, name)) return true;
  }
  return false;
}

}  // namespace

Result<std::vector<std::string>> sortedEntryNames(const std::string& folder) {
  std::vector<std::string> names = MV_TRY(platform::ListFolder(folder));
  std::sort(names.begin(), names.end());
  return names;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool dirExists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string findNamedRunnableUnder(const std::string& root, const std::vector<std::string>& candidates,
                                   int maxDepth) {
  std::vector<std::string> wanted;
  for (const std::string& c : candidates) {
    std::string n = text::AsciiLower(lastElement(c));
    if (!n.empty() && std::find(wanted.begin(), wanted.end(), n) == wanted.end()) wanted.push_back(n);
  }
  if (wanted.empty()) return "";
  std::map<std::string, std::string> found;
  walk(root, 0, maxDepth, [&](const std::string& path, const std::string& name) {
    std::string n = text::AsciiLower(name);
    if (std::find(wanted.begin(), wanted.end(), n) != wanted.end()) found.emplace(n, path);
    return false;  // the whole bounded tree is read: candidate order decides, not walk order
  });
  for (const std::string& n : wanted)
    if (auto it = found.find(n); it != found.end()) return it->second;
  return "";
}

std::string findRunnableUnder(const std::string& root, int maxDepth) {
  std::string hit;
  walk(root, 0, maxDepth, [&](const std::string& path, const std::string& name) {
    struct stat st {};
    bool runnable = endsWithExe(text::AsciiLower(name)) ||
                    (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0);
    if (runnable) hit = path;
    return runnable;
  });
  return hit;
}

std::vector<std::string> withNativeProgramNames(const std::vector<std::string>& candidates) {
  std::vector<std::string> out;
  for (const std::string& c : candidates) {
    out.push_back(c);
    std::string l = text::AsciiLower(c);
    if (endsWithExe(l) && c.size() > 4) {
      std::string bare = c.substr(0, c.size() - 4);
      if (std::find(out.begin(), out.end(), bare) == out.end()) out.push_back(bare);
    }
  }
  return out;
}

}  // namespace mv::openproduct
