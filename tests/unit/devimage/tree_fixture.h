#pragma once
// A temporary folder tree for the DeveloperDiskImage and cache tests, removed afterwards.
// Paths are in the system's own form, the form the code cleans the paths it reports into.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace mv::testing {

class TempTree {
 public:
  //! root/rel as text.
  std::string path(const std::string& rel = "") const { return rel.empty() ? root_ : root_ + SystemPath("/" + rel); }
  //! Creates the folder root/rel with its parents; answers its path.
  std::string dir(const std::string& rel) const {
    std::filesystem::create_directories(path(rel));
    return path(rel);
  }
  //! Writes root/rel (parents created); answers its path.
  std::string file(const std::string& rel, const std::string& content = "x") const {
    std::filesystem::create_directories(std::filesystem::path(path(rel)).parent_path());
    std::ofstream(path(rel), std::ios::binary) << content;
    return path(rel);
  }
  std::string read(const std::string& rel) const { return ReadFile(path(rel)); }

 private:
  TempDir tmp_;
  std::string root_ = SystemPath(tmp_.path());
};

}  // namespace mv::testing
