#pragma once
// Where an installed plugin is, from its stamp, with or without IDEA under the install root.
// A stamp is a file that whoever can write under the root may have edited, so its recorded
// folder is used only inside a folder the plugin could rightly be in; the plugin stays
// listed and removable after IDEA is removed or its plugin setting changes.
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/path_rules.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv::pluginextract {

//! The recorded plugin folder (normalised) when it is absolute, is named after the plugin,
//! and lies strictly inside one of the trusted folders; "" otherwise.
std::string recordedPluginDirInside(std::string_view id, std::string_view recordedInstallPath,
                                    const std::vector<std::string>& trustedFolders,
                                    pathrules::PathStyle style = pathrules::NativeStyle());

//! The folders a recorded plugin folder is trusted inside: IDEA's current user plugin folder
//! (when IDEA is found under root), the per-user IDE data folder (JetBrains under
//! XDG_DATA_HOME or APPDATA), and the plugins root of the record itself while that is an
//! existing folder of the user's own that others cannot write to.
std::vector<std::string> trustedPluginFolders(const std::string& root, const manifest::Manifest* catalogue,
                                              std::string_view id, std::string_view recordedInstallPath);

//! The installed plugin's folder: the record when trusted, else the folder computed in IDEA's
//! current plugin folder. Without a trusted record and without IDEA, ideaPluginsDir's error.
Result<std::string> installedPluginDir(const std::string& root, const manifest::Manifest* catalogue,
                                       std::string_view id, std::string_view recordedInstallPath);

}  // namespace mv::pluginextract
