/*
 * Splits the path, opens the parent folder and removes the name relative to that handle.
 */
#include "platform/files.h"

namespace mv::platform {

Result<void> RemoveFile(const std::string& path) {
  auto [parent, name] = SplitLast(path);
  const std::string folderPath = parent.empty() ? std::string(".") : parent;
  auto folder = OpenFolderBeneath(folderPath, "", MissingFolders::Refuse);
  if (folder) return RemoveFileIn(*folder, name);
  // No folder, no file in it.
  if (auto kind = KindOfPath(folderPath); kind && *kind == PathKind::Missing) return {};
  // Any other outcome of the probe reports the error from opening the folder.
  return Fail(folder.error());
}

}  // namespace mv::platform
