#pragma once
// Shared steps of the archive tests: running the real archivers, listing trees, recording
// progress reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/archive/progress.h"
#include "support/temp_dir.h"

namespace mv::archivex::testing {

namespace fs = std::filesystem;

//! Runs a shell command line built by the test itself; fails the test on a non-zero status.
inline void Sh(const std::string& command) {
  int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << command;
}

//! Every path below root, relative to it, links not followed.
inline std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(root)) out.insert(fs::relative(e.path(), root).string());
  return out;
}

inline unsigned ModeOf(const std::string& path) { return static_cast<unsigned>(fs::status(path).permissions()); }

struct Reports {
  struct Entry {
    int64_t done, total;
    std::string message;
    double percent;
  };
  std::vector<Entry> entries;
  Progress callback() {
    return [this](int64_t d, int64_t t, std::string_view m, double p) { entries.push_back({d, t, std::string(m), p}); };
  }
};

//! A small tree with a program, a Chinese name, an empty folder, a file of several read
//! chunks and a link to a file.
inline void MakeSourceTree(const std::string& root) {
  using mv::testing::WriteFile;
  WriteFile(root + "/bin/tool", "#!/bin/sh\necho hi\n", 0755);
  WriteFile(root + "/docs/中文 说明.txt", "说明");
  fs::create_directories(root + "/empty");
  std::string big;
  for (int i = 0; big.size() < 700 * 1024; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  WriteFile(root + "/big.bin", big);
  fs::create_symlink("bin/tool", root + "/link");
}

//! chineseName: false for zips written by Info-ZIP's zip, which stores UTF-8 names without
//! the UTF-8 flag; such names are read as the legacy code page, as for any unflagged name.
inline void ExpectSourceTreeContent(const std::string& root, const std::string& source, bool chineseName = true) {
  EXPECT_EQ(mv::testing::ReadFile(root + "/bin/tool"), "#!/bin/sh\necho hi\n");
  EXPECT_EQ(ModeOf(root + "/bin/tool") & 0777, 0755u);
  if (chineseName) {
    EXPECT_EQ(mv::testing::ReadFile(root + "/docs/中文 说明.txt"), "说明");
  }
  EXPECT_TRUE(fs::is_directory(root + "/empty"));
  EXPECT_EQ(mv::testing::ReadFile(root + "/big.bin"), mv::testing::ReadFile(source + "/big.bin"));
}

}  // namespace mv::archivex::testing
