// File work of the one-setup cache: folders, the streamed copy and whole-file writes. Every
// file appears under its final name only once it is complete, and links found on the way
// are replaced, never followed.
#include "core/devimage/onesetup_cache.h"
#include "core/devimage/onesetup_files.h"
#include "platform/files.h"

namespace mv::onesetupcache {

Result<void> makeDirs(const std::string& path) {
  MV_TRY(platform::OpenFolderLinkSafe(path, platform::MissingFolders::Create));
  return {};
}

Result<void> writeFileWhole(const std::string& path, std::string_view content) {
  return platform::ReplaceFileAtomically(path, content);
}

Result<void> copyFile(const std::string& source, const std::string& destination) {
  auto [dir, name] = platform::SplitLast(destination);
  platform::FileHandle folder = MV_TRY(platform::OpenFolderLinkSafe(dir.empty() ? "." : dir, platform::MissingFolders::Create));
  // A leftover of a copy interrupted by an earlier version, which copied through ".part".
  MV_TRY(platform::RemoveFileIn(folder, name + ".part"));
  return platform::CopyFileAtomically(source, destination);
}

}  // namespace mv::onesetupcache
