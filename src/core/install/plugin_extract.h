#pragma once
// Where IDE plugins live: the known plugin folder names, a plugin's folder from a recorded
// install path and its plugins root, and the plugins root for a new installation.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"

namespace mv::manifest {
struct Manifest;
struct Component;
}  // namespace mv::manifest

namespace mv::pluginextract {

//! The on-disk folder name of a known plugin id (trimmed, exact); "" for any other id.
std::string_view pluginFolderName(std::string_view id);

//! root (trimmed, cleaned) joined with the plugin's folder name; "" for an unknown id or a
//! blank root.
std::string pluginExtractPath(std::string_view root, std::string_view id,
                              pathrules::PathStyle style = pathrules::NativeStyle());

//! The plugin's own folder from a recorded path that may name the plugins root instead.
std::string normalizePluginInstallPath(std::string_view id, std::string_view installPath,
                                       pathrules::PathStyle style = pathrules::NativeStyle());

//! The plugins root holding a recorded plugin folder (the path itself when it does not end
//! in the plugin's folder name).
std::string pluginsRootFromInstallPath(std::string_view id, std::string_view installPath,
                                       pathrules::PathStyle style = pathrules::NativeStyle());

//! The plugin's folder as recorded in its stamp when that lies inside pluginsDir, the plugin
//! folder it belongs to, and is named after the plugin; otherwise (a record pointing
//! elsewhere, or none) the computed pluginExtractPath(pluginsDir, id). "" when neither exists.
std::string trustedPluginDir(std::string_view id, std::string_view recordedInstallPath, std::string_view pluginsDir,
                             pathrules::PathStyle style = pathrules::NativeStyle());

//! The plugins root for installing component: the one recorded by an earlier installation
//! while it still exists and the record is trusted (plugin_location.h), else IDEA's user
//! plugin folder under root (created).
Result<std::string> resolvePluginPluginsRoot(const std::string& root, const manifest::Manifest* catalogue,
                                             const manifest::Component& component);

}  // namespace mv::pluginextract
