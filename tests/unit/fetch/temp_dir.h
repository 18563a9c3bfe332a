#pragma once
// A folder under /tmp that lives as long as the test.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace mv::testing_fetch {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/mv-fetch-unit-XXXXXX";
    path_ = ::mkdtemp(tmpl) ? tmpl : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeAll(const std::filesystem::path& p, const std::string& data) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << data;
}

inline std::string readAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace mv::testing_fetch
