#pragma once
// Shared steps of the patch tests: two versions of a product as packages, the old one
// installed by the installer's own extraction, and trees compared file by file.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/archive/extract.h"
#include "support/archive_maker.h"
#include "support/temp_dir.h"

namespace mv::patch::testing {

using mv::testing::ArchiveEntry;
using mv::testing::FileEntry;
using mv::testing::FolderEntry;
using mv::testing::ReadFile;
using mv::testing::TempDir;
using mv::testing::WriteFile;
namespace fs = std::filesystem;

//! Bytes that do not compress, the same on every run for a seed.
inline std::string Noise(size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

//! What a tree holds: per path "d" for a folder, else "f<mode>:" and the content.
inline std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto& e : fs::recursive_directory_iterator(mv::testing::Utf8Path(root))) {
    const std::u8string rel = fs::relative(e.path(), mv::testing::Utf8Path(root)).generic_u8string();
    const std::string path(rel.begin(), rel.end());
    if (e.is_directory()) {
      out[path] = "d";
    } else {
      const auto perms = static_cast<unsigned>(fs::status(e.path()).permissions()) & 0777;
      out[path] = "f" + std::to_string(perms) + ":" + ReadFile(root + "/" + path);
    }
  }
  return out;
}

//! The package as a zip, and the tree the installer makes of it.
inline void Package(const std::string& zip, const std::vector<ArchiveEntry>& entries) {
  ASSERT_TRUE(mv::testing::WriteZip(zip, entries));
}
inline void Install(const std::string& package, const std::string& dest) {
  auto r = archives::ExtractWithProgress(package, dest, {});
  ASSERT_TRUE(r) << r.error().Message();
}

}  // namespace mv::patch::testing
