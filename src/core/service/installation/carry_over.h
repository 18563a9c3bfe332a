#pragma once
// What a product folder holds beyond its package (the user's notes, a program's own data, the
// consoles' one-setup caches) follows the product into a new tree built beside it, so that an
// upgrade by patch keeps it exactly as an upgrade that unpacks over the old tree does.
#include <set>
#include <string>

#include "base/error.h"
#include "core/patch/patch.h"

namespace mv::carryover {

struct Carried {
  int entries = 0;  // files and folders given a name in the new tree
  int keptBeside = 0;  // files the new version also brings, kept as "<name>.mv-keep"
};

//! The suffix of a file kept beside the new version's file at the same path.
inline constexpr const char* kKeepSuffix = ".mv-keep";

//! Gives every entry of oldTree that the old package did not install (packageFiles, by
//! '/'-separated path) a name at the same path in newTree (built from manifest): a hard link
//! where the file system has them, else a copy, so oldTree stays whole and a kill at any point
//! leaves the entry in one tree or both. Where the new version brings a file of its own at
//! that path, the old entry is kept beside it as "<name>.mv-keep", unless its bytes are the
//! new file's. The general stamp stays behind. A link, a device or a FIFO fails the whole carry: newTree then holds a
//! part of it, and the caller drops the tree.
Result<Carried> CarryOver(const std::string& oldTree, const std::string& newTree, const patch::PatchContents& manifest,
                          const std::set<std::string>& packageFiles);

//! The files the old version's package installed, as far as the patch tells: every old file
//! it reads, and the others it names (patches made before it named them name fewer, and
//! then more is carried).
std::set<std::string> PackageFilesNamedBy(const patch::PatchContents& manifest);

}  // namespace mv::carryover
