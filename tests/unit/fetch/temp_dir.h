#pragma once
// A folder in the system's temporary folder that lives as long as the test.
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace mv::testing_fetch {

class TempDir {
 public:
  const std::filesystem::path& path() const { return path_; }

 private:
  mv::testing::TempDir dir_;
  std::filesystem::path path_{dir_.path()};
};

inline void writeAll(const std::filesystem::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mv::testing_fetch
