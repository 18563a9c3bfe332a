#pragma once
// A temporary folder tree for the DeveloperDiskImage and cache tests, removed afterwards.
// Paths are in the system's own form, the form the code cleans the paths it reports into.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"
#ifdef _WIN32
#include "unit/windows/win_test_support.h"
#endif

namespace mv::testing {

class SystemPathTree {
 public:
  //! root/rel as text.
  std::string path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ + SystemPath("/" + rel); }
  //! Creates the folder root/rel with its parents; answers its path.
  std::string dir(const std::string& rel) const {
    std::filesystem::create_directories(Utf8Path(path(rel)));
    return path(rel);
  }
  //! Writes root/rel (parents created); answers its path.
  std::string file(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::create_directories(Utf8Path(path(rel)).parent_path());
    std::ofstream(Utf8Path(path(rel)), std::ios::binary) << content;
    return path(rel);
  }
  std::string read(const std::string& rel) const { return ReadFile(path(rel)); }
  //! Makes root/rel a link to the folder target: a junction on Windows, where std::filesystem
  //! cannot make links. False where the file system takes neither (Wine): the fixture then
  //! lacks the link, and the expectations hold either way.
  bool folderLink(const std::string& rel, const std::string& target) const {
#ifdef _WIN32
    return win::MakeJunction(path(rel), target);
#else
    std::filesystem::create_directory_symlink(target, path(rel));
    return true;
#endif
  }

 private:
  TempDir tmp_;
  std::string root_ = SystemPath(tmp_.path());
};

}  // namespace mv::testing
