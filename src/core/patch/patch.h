#pragma once
// Content patches between two versions of an unpacked product: a contents list (the patch
// file's "manifest.json"; never to be confused with the catalogue) naming every file of the
// new tree and how to make it (unchanged from an old file, a zstd delta against an
// old file, or new), in one tar written by MakePatch and applied beside the installed tree.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace mv::patch {

enum class FileSource { Unchanged, Delta, New };

struct PatchFileEntry {
  std::string path;        // relative to the product folder, '/'-separated, as the program's own extraction lays it out
  std::uint64_t size = 0;
  std::uint32_t mode = 0;  // permission bits
  std::string sha256;      // lower-case hex of the new file
  FileSource source = FileSource::New;
  std::string oldPath;     // for Unchanged and Delta: the old file it comes from
};

//! The contents list of a patch.
struct PatchContents {
  std::string fromVersion, toVersion;
  std::vector<PatchFileEntry> files;                          // every regular file of the new tree
  std::vector<std::string> dirs;                              // every directory of the new tree (so empty ones survive)
  std::vector<std::pair<std::string, std::string>> oldFiles;  // (old path, sha256) of every old file used
  // Every other file of the old tree (dropped by the new version, or remade without reading
  // it): with oldFiles, all the old package installed, so that what else the product folder
  // holds is known as the user's. Empty in patches made before it was recorded.
  std::vector<std::string> oldUnread;
  std::uint64_t NewTreeBytes() const;                         // sum of files[].size (space planning)
};

struct MakePatchOptions {
  std::string fromVersion, toVersion;
  int level = 19;
  // Largest zstd window (log2) a delta may use; the reference must fit in it, so an old file
  // larger than the window is not used as a reference. Tests lower it to keep fixtures small.
  int maxWindowLog = 31;
  // (done, total) in bytes of the new files being compressed, after each one; may be empty.
  std::function<void(std::uint64_t, std::uint64_t)> progress;
};

struct MakePatchReport { std::uint64_t patchBytes = 0, unchanged = 0, delta = 0, added = 0, removed = 0; };

// OLD and NEW are packages (zip, tar.xz or tar.zst, any mix), unpacked with the same extraction the
// installer uses, so the manifest's paths are exactly the installed tree's paths.
Result<MakePatchReport> MakePatch(const std::string& oldPackage, const std::string& newPackage,
                                  const std::string& outPatch, const MakePatchOptions& options);
Result<PatchContents> ReadPatchContents(const std::string& patchFile);
// Every old file the manifest uses is present in installedDir with its recorded SHA-256. The error
// (Chinese) names the first file that differs or is missing.
Result<void> CheckInstalledTree(const PatchContents& manifest, const std::string& installedDir);
// Builds the whole new tree in scratchDir (which must not exist yet; created on the same file system by
// the caller's choice of path), from installedDir (read only, never written) and the patch; checks every
// file's size and SHA-256 against the manifest; files synced before success. On any failure scratchDir
// is removed and the error (Chinese message, with cause) returned. `progress(done, total)` in new-tree bytes.
Result<void> ApplyPatch(const std::string& patchFile, const std::string& installedDir, const std::string& scratchDir,
                        const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

}  // namespace mv::patch
