#pragma once
// Shared steps of the archive tests: making packages (in-process, and on Linux also with the
// real archivers), listing trees, recording progress reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/archive/progress.h"
#include "support/archive_maker.h"
#include "support/temp_dir.h"

namespace mv::archives::testing {

// What every archive test uses from the shared test support.
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;

namespace fs = std::filesystem;

#ifndef _WIN32
//! Runs a shell command line built by the test itself; fails the test on a non-zero status.
//! Only the Linux cases that prove the real archivers' packages unpack use it.
inline void Sh(const std::string& command) {
  int rc = std::system(command.c_str());
  ASSERT_EQ(rc, 0) << command;
}
#endif

//! A UTF-8 path for std::filesystem (a plain narrow string is the ANSI code page on Windows).
inline fs::path P(const std::string& utf8) { return platform::NativePath(utf8); }

//! Every path below root, relative to it and in UTF-8 with '/', links not followed.
inline std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> out;
  for (auto& e : fs::recursive_directory_iterator(P(root))) {
    std::u8string rel = fs::relative(e.path(), P(root)).generic_u8string();
    out.insert(std::string(rel.begin(), rel.end()));
  }
  return out;
}

inline unsigned ModeOf(const std::string& path) { return static_cast<unsigned>(fs::status(P(path)).permissions()); }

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
//! chunks and (where std::filesystem can make one: not with MinGW) a link to a file.
inline void MakeSourceTree(const std::string& root) {
  using mv::testing::WriteFile;
  WriteFile(root + "/bin/tool", "#!/bin/sh\necho hi\n", 0755);
  WriteFile(root + "/docs/中文 说明.txt", "说明");
  fs::create_directories(root + "/empty");
  std::string big;
  for (int i = 0; big.size() < 700 * 1024; ++i) big += std::to_string(i * 7919 % 10007) + ",";
  WriteFile(root + "/big.bin", big);
#ifndef _WIN32
  fs::create_symlink("bin/tool", root + "/link");
#endif
}

//! The source tree's entries as tar and zip record them, the link included on every system.
inline std::vector<mv::testing::ArchiveEntry> SourceTreeEntries(const std::string& root) {
  auto entries = mv::testing::EntriesOfTree(root, {"bin", "docs", "empty", "big.bin"});
  entries.push_back(mv::testing::LinkEntry("link", "bin/tool"));
  return entries;
}

inline void ExpectSourceTreeContent(const std::string& root, const std::string& source) {
  EXPECT_EQ(mv::testing::ReadFile(root + "/bin/tool"), "#!/bin/sh\necho hi\n");
#ifndef _WIN32  // no execute bit on Windows
  EXPECT_EQ(ModeOf(root + "/bin/tool") & 0777, 0755u);
#endif
  EXPECT_EQ(mv::testing::ReadFile(root + "/docs/中文 说明.txt"), "说明");
  EXPECT_TRUE(fs::is_directory(P(root + "/empty")));
  EXPECT_EQ(mv::testing::ReadFile(root + "/big.bin"), mv::testing::ReadFile(source + "/big.bin"));
}

}  // namespace mv::archives::testing
