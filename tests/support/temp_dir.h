#pragma once
// A temporary folder removed with everything inside when the test ends, plus small helpers
// to lay out fixture trees.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#ifdef _WIN32
#include <random>
#endif

#include "platform/native_path.h"

namespace mv::testing {

//! Removes what it can of a tree and leaves what cannot go yet. MinGW's remove_all spins on a
//! file that another handle keeps open (the process-wide log, say), so Windows goes entry by entry.
inline void RemoveTreeQuietly(const std::filesystem::path& folder) {
  std::error_code ec;
#ifdef _WIN32
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) RemoveTreeQuietly(it->path());
    else std::filesystem::remove(it->path(), ec);
  }
  std::filesystem::remove(folder, ec);
#else
  std::filesystem::remove_all(folder, ec);
#endif
}

class TempDir {
 public:
  TempDir() {
#ifdef _WIN32
    // No mkdtemp: a random name, made exclusively. Forward slashes, like the paths the tests join.
    std::random_device seed;
    for (;;) {
      auto candidate = std::filesystem::temp_directory_path() / ("mv-test-" + std::to_string(seed()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) {
        path_ = candidate.generic_string();
        break;
      }
    }
#else
    std::string tmpl = (std::filesystem::temp_directory_path() / "mv-test-XXXXXX").string();
    path_ = mkdtemp(tmpl.data());
#endif
  }
  ~TempDir() {
    std::error_code ec;
    // Tests may leave read-only or unreadable folders behind; make them removable first.
    for (auto it = std::filesystem::recursive_directory_iterator(
             path_, std::filesystem::directory_options::skip_permission_denied, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink()) std::filesystem::permissions(it->path(), std::filesystem::perms(0755), ignored);
    }
    std::filesystem::permissions(path_, std::filesystem::perms(0755), ec);
    RemoveTreeQuietly(path_);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

//! path (UTF-8) as std::filesystem takes it: on Windows a narrow string is the ANSI code page.
inline std::filesystem::path Utf8Path(const std::string& path) {
  return platform::NativePath(path);
}

//! Writes content to path, creating the missing parents. On Windows only the write bits of
//! mode count (none: read-only).
inline void WriteFile(const std::string& path, const std::string& content = "", int mode = 0644) {
  std::filesystem::create_directories(Utf8Path(path).parent_path());
  std::ofstream(Utf8Path(path), std::ios::binary) << content;
#ifdef _WIN32
  std::error_code ec;
  std::filesystem::permissions(Utf8Path(path), std::filesystem::perms(mode), ec);
#else
  chmod(path.c_str(), mode);
#endif
}

//! path with the system's own separators ('\\' on Windows), the form the code cleans paths into.
inline std::string SystemPath(std::string path) {
#ifdef _WIN32
  for (char& c : path)
    if (c == '/') c = '\\';
#endif
  return path;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace mv::testing
