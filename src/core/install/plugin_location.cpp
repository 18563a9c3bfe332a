#include "core/install/plugin_location.h"

#include "core/install/idea_home.h"
#include "core/install/plugin_extract.h"
#include "platform/files.h"
#include "platform/user_folders.h"

namespace mv::pluginextract {

std::string recordedPluginDirInside(std::string_view id, std::string_view recordedInstallPath,
                                    const std::vector<std::string>& trustedFolders, pathrules::PathStyle style) {
  const std::string_view folder = pluginFolderName(id);
  const std::string recorded = normalizePluginInstallPath(id, recordedInstallPath, style);
  if (folder.empty() || recorded.empty() || !pathrules::IsAbs(recorded, style)) return "";
  // normalizePluginInstallPath appends the folder name unless the record ends in it (in any
  // letter case); only the exact name is a folder the removal guard would accept.
  if (pathrules::Base(recorded, style) != folder) return "";
  for (const std::string& trusted : trustedFolders)
    if (!text::TrimSpace(trusted).empty() && pathrules::IsStrictlyInside(recorded, trusted, style)) return recorded;
  return "";
}

std::vector<std::string> trustedPluginFolders(const std::string& root, const manifest::Manifest* catalogue,
                                              std::string_view id, std::string_view recordedInstallPath) {
  std::vector<std::string> folders;
  if (auto current = ideahome::ideaPluginsDir(root, catalogue)) folders.push_back(*current);
  if (auto data = platform::UserIdeDataFolder()) folders.push_back(*data);
  // A custom idea.plugins.path the plugin went into: still the user's own, nobody else's to plant.
  const std::string recordedRoot = pluginsRootFromInstallPath(id, recordedInstallPath);
  // Never one inside the install root, where IDEA's own bundled plugins live.
  if (!recordedRoot.empty() && pathrules::IsAbs(recordedRoot) && !ideahome::pathInside(recordedRoot, root)) {
    if (auto access = platform::InspectFolder(recordedRoot);
        access && access->exists && access->ownedByUser && !access->writableByOthers)
      folders.push_back(recordedRoot);
  }
  return folders;
}

Result<std::string> installedPluginDir(const std::string& root, const manifest::Manifest* catalogue,
                                       std::string_view id, std::string_view recordedInstallPath) {
  std::string recorded =
      recordedPluginDirInside(id, recordedInstallPath, trustedPluginFolders(root, catalogue, id, recordedInstallPath));
  if (!recorded.empty()) return recorded;
  const std::string current = MV_TRY(ideahome::ideaPluginsDir(root, catalogue));
  return pluginExtractPath(current, id);
}

}  // namespace mv::pluginextract
