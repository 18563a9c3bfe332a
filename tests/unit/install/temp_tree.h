#pragma once
// A temporary folder for one test, removed afterwards, with helpers to lay out fixture
// trees and to take a byte-exact snapshot of a tree (links recorded, never followed).
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#ifdef _WIN32
#include <random>
#else
#include <unistd.h>
#endif

#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mv::testing {

namespace fs = std::filesystem;

class TempTree {
 public:
  TempTree() {
#ifdef _WIN32
    // No mkdtemp: a random name, made exclusively.
    std::random_device seed;
    while (root_.empty()) {
      const fs::path candidate = fs::temp_directory_path() / ("mv-install-" + std::to_string(seed()));
      std::error_code ec;
      if (fs::create_directory(candidate, ec)) root_ = candidate.string();
    }
#else
    std::string pattern = (fs::temp_directory_path() / "mv-install-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data()) ? pattern : throw std::runtime_error("mkdtemp failed");
#endif
  }
  ~TempTree() {
    std::error_code ec;
    // Folders made unreadable by a test must become removable again.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    RemoveTreeQuietly(root_);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return root_; }
  //! root joined with rel ("a/b"), in the system's own form: the paths the code hands back
  //! are cleaned into it, so expectations built here compare as they are.
  std::string path(std::string rel) const {
#ifdef _WIN32
    std::replace(rel.begin(), rel.end(), '/', '\\');
    return rel.empty() ? root_ : root_ + "\\" + rel;
#else
    return rel.empty() ? root_ : root_ + "/" + rel;
#endif
  }

  std::string dir(const std::string& rel) const {
    fs::create_directories(Utf8Path(path(rel)));
    return path(rel);
  }
  std::string file(const std::string& rel, const std::string& content = "x") const {
    fs::create_directories(Utf8Path(path(rel)).parent_path());
    std::ofstream(Utf8Path(path(rel)), std::ios::binary) << content;
    return path(rel);
  }
  std::string link(const std::string& rel, const std::string& target) const {
    fs::create_directories(Utf8Path(path(rel)).parent_path());
    fs::create_symlink(Utf8Path(target), Utf8Path(path(rel)));
    return path(rel);
  }

 private:
  std::string root_;
};

inline std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(Utf8Path(path), std::ios::binary);
  if (!in) return std::nullopt;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

//! IDEA's per-user plugin folder for a configuration name below a home folder that
//! ScopedHome set: %APPDATA%\JetBrains\<name>\plugins on Windows, ~/.local/share/JetBrains/<name>
//! on Linux.
inline std::string userPluginsFolder(const std::string& home, const std::string& name) {
#ifdef _WIN32
  return home + "\\AppData\\Roaming\\JetBrains\\" + name + "\\plugins";
#else
  return home + "/.local/share/JetBrains/" + name;
#endif
}

//! Every entry under folder: "d" for a folder, "l:<target>" for a link, "f:<bytes>" for a file.
inline std::map<std::string, std::string> snapshot(const std::string& folder) {
  auto utf8 = [](const fs::path& p) {
    const std::u8string text = p.generic_u8string();
    return std::string(text.begin(), text.end());
  };
  std::map<std::string, std::string> out;
  std::error_code ec;
  const fs::path top = Utf8Path(folder);
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string rel = utf8(it->path().lexically_relative(top));
    if (it->is_symlink(ec)) {
      out[rel] = "l:" + fs::read_symlink(it->path(), ec).string();
    } else if (it->is_directory(ec)) {
      out[rel] = "d";
    } else {
      out[rel] = "f:" + readFile(utf8(it->path())).value_or("?");
    }
  }
  return out;
}

}  // namespace mv::testing
