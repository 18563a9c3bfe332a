#pragma once
// The files and folders of an unpacked tree, by '/'-separated path relative to its root, and
// the link-safe opens of those paths that MakePatch and ApplyPatch share.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace mv::patch {

struct TreeFile {
  std::string path;
  std::uint64_t size = 0;
  std::uint32_t mode = 0;
  std::string sha256;
};

struct Tree {
  std::vector<TreeFile> files;    // by path, ascending
  std::vector<std::string> dirs;  // by path, ascending: a parent before its children
};

//! Every regular file (hashed) and folder below root. The program's extraction makes neither
//! links nor devices, so finding one is an error.
Result<Tree> ScanTree(const std::string& root);

//! A path as the manifest holds it: plain names joined by "/", none of them "", "." or "..".
bool IsPlainRelativePath(std::string_view path);

//! The regular file root/path opened for reading, no link followed on the way.
Result<platform::FileHandle> OpenFileBeneath(const std::string& root, std::string_view path);

//! SHA-256 (lower-case hex) of the rest of file, and its size.
struct Hashed {
  std::string sha256;
  std::uint64_t size = 0;
};
Result<Hashed> HashFile(platform::FileHandle& file);

}  // namespace mv::patch
