#pragma once
// The guards every removal of a plugin folder or a product folder passes, and the removal
// itself. The rules are lexical; for the native style each guard also resolves the existing
// parents on disk, so that a folder reached through a link cannot lie outside its root. A
// refusal removes nothing and carries ErrorCode::PathEscape.
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"

namespace mv::pluginextract {

//! Safe when dir is a known plugin folder directly inside root (not root, not a folder
//! named "plugins"); otherwise the first broken rule's message.
Result<void> assertSafePluginExtractPath(std::string_view root, std::string_view dir,
                                         pathrules::PathStyle style = pathrules::NativeStyle());

//! Refuses a path that is the IDEA home or lies inside it; blank input raises no objection.
Result<void> assertNotIDEAInstallPlugins(std::string_view path, std::string_view home,
                                         pathrules::PathStyle style = pathrules::NativeStyle());

//! Removes a plugin folder behind assertSafePluginExtractPath. A missing folder is
//! success; anything other than a folder fails with "插件路径不是目录：%s".
Result<void> removePluginExtractDir(std::string_view root, std::string_view dir);

//! Safe when folder lies strictly inside the install root.
Result<void> assertSafeUninstallPath(std::string_view root, std::string_view folder,
                                     pathrules::PathStyle style = pathrules::NativeStyle());

//! Removes folder (cleaned) with everything inside, never following a link, walking down
//! from root's physical location. Call it only after the matching guard has passed; it
//! refuses on its own (ErrorCode::PathEscape) a folder that is not strictly inside root.
//! A missing folder is success; a failure part-way leaves the rest (ErrorCode::Io).
Result<void> removeTreeInsideRoot(std::string_view root, std::string_view folder);

}  // namespace mv::pluginextract
