/*
 * Maps plugin ids to their folder names and converts between a plugin's own folder and the plugins
 * root that holds it. Recorded paths may name either one, so they are normalised to the plugin's
 * folder before being checked, and the root is derived from the result. For an installation,
 * resolvePluginPluginsRoot tries the path in the component's stamp first and turns to IDEA's user
 * plugin folder when that path cannot be used.
 */
#include "core/install/plugin_extract.h"

#include <array>
#include <utility>

#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "core/install/installed_version.h"
#include "core/install/plugin_location.h"
#include "core/catalog/product_ids.h"

namespace mv::pluginextract {
namespace {

// assertSafePluginExtractPath in the removal guards compares against the same three folder names,
// letter case included. A name changed or added here alone would give a plugin that can be
// unpacked but whose removal is refused.
constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPluginFolders{{
    {productid::kIosIdePlugin, "iOS-MorvelantDev"},
    {productid::kAndroidIdePlugin, "MorvelantDevTools"},
    {productid::kHarmonyIdePlugin, "hm-MorvelantDev"},
}};

// Whether the cleaned path's last element names the plugin's folder (letter case ignored,
// as a recorded path may have been written by hand).
bool endsWithFolder(const std::string& cleaned, std::string_view folder, pathrules::PathStyle style) {
  // The empty check keeps an unknown id, which has no folder name, from matching.
  return !folder.empty() && text::EqualFold(pathrules::Base(cleaned, style), folder);
}

}  // namespace

std::string_view pluginFolderName(std::string_view id) {
  const std::string trimmed = text::TrimSpace(id);
  for (const auto& [known, folder] : kPluginFolders)
    if (trimmed == known) return folder;
  return {};
}

std::string pluginExtractPath(std::string_view root, std::string_view id, pathrules::PathStyle style) {
  const std::string_view folder = pluginFolderName(id);
  const std::string trimmedRoot = text::TrimSpace(root);
  if (folder.empty() || trimmedRoot.empty()) return "";
  return pathrules::Join(pathrules::Clean(trimmedRoot, style), folder, style);
}

// For a folder named MorvelantDevTools, /p becomes /p/MorvelantDevTools, while
// /p/morvelantdevtools is returned with its own spelling. An unknown id gets the cleaned path with
// nothing appended.
std::string normalizePluginInstallPath(std::string_view id, std::string_view installPath, pathrules::PathStyle style) {
  const std::string trimmed = text::TrimSpace(installPath);
  if (trimmed.empty()) return "";
  const std::string cleaned = pathrules::Clean(trimmed, style);
  const std::string_view folder = pluginFolderName(id);
  if (folder.empty() || endsWithFolder(cleaned, folder, style)) return cleaned;
  return pathrules::Join(cleaned, folder, style);
}

std::string pluginsRootFromInstallPath(std::string_view id, std::string_view installPath, pathrules::PathStyle style) {
  const std::string trimmed = text::TrimSpace(installPath);
  if (trimmed.empty()) return "";
  const std::string cleaned = pathrules::Clean(trimmed, style);
  // Goes up one level only when the name matches, so /p/MorvelantDevTools and /p both give /p.
  if (endsWithFolder(cleaned, pluginFolderName(id), style)) return pathrules::Dir(cleaned, style);
  return cleaned;
}

std::string trustedPluginDir(std::string_view id, std::string_view recordedInstallPath, std::string_view pluginsDir,
                             pathrules::PathStyle style) {
  const std::string computed = pluginExtractPath(pluginsDir, id, style);
  // An unknown id or a blank plugins folder stops here, before the record is considered.
  if (computed.empty()) return "";
  const std::string recorded = normalizePluginInstallPath(id, recordedInstallPath, style);
  const std::string cleanedPluginsDir = pathrules::Clean(text::TrimSpace(pluginsDir), style);
  // A stamp is a file on disk that anyone able to write there may have edited: a record
  // outside the plugin folder would steer extraction and removal elsewhere.
  if (!recorded.empty() && recorded != cleanedPluginsDir && ideahome::pathInside(recorded, cleanedPluginsDir, style) &&
      endsWithFolder(recorded, pluginFolderName(id), style))
    return recorded;
  return computed;
}

Result<std::string> resolvePluginPluginsRoot(const std::string& root, const manifest::Manifest* catalogue,
                                             const manifest::Component& component) {
  const std::string stampDir = componentrules::ownFolder(root, &component);
  if (!stampDir.empty()) {
    const auto stamp = installedversion::readInstalledStamp(stampDir, component.ID);
    if (!stamp.InstallPath.empty()) {
      // Installed again where it was while that folder is trusted and still there, with or
      // without IDEA under the root.
      const std::string recorded = recordedPluginDirInside(
          component.ID, stamp.InstallPath, trustedPluginFolders(root, catalogue, component.ID, stamp.InstallPath));
      const std::string pluginsRoot = pluginsRootFromInstallPath(component.ID, recorded);
      // Only the root has to exist, not the plugin's folder in it, so a plugin whose folder was
      // deleted goes back to the same place. A refused record is empty and falls through to IDEA's
      // folder.
      if (!recorded.empty() && isExistingDir(pluginsRoot)) return pluginsRoot;
    }
  }
  return ideahome::ideaPluginsDir(root, catalogue);
}

}  // namespace mv::pluginextract
