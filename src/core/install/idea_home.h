#pragma once
// IntelliJ IDEA under the install root: finding its installation (the IDEA home), reading
// its product information and idea.properties, and deriving the per-user folder that
// plugins are unpacked into. Only ideaPluginsDir writes (it creates that folder).
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_rules.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv::ideahome {

struct ideaProductInfo {
  std::string DataDirectoryName;  // "dataDirectoryName"
  std::string Version;            // "version"
  std::string ProductCode;        // "productCode"
};

//! A folder whose bin holds a launcher file (idea64.exe, idea.exe, idea.bat, idea.sh, idea)
//! or that has both bin and lib folders.
bool isIDEAHome(const std::string& folder);

//! folder itself when it is an IDEA home, else its first sub-folder (by name) that is.
//! Fails with "%s 不存在", a listing error, or "在 %s 下未找到 bin/idea 可执行文件".
Result<std::string> findIDEAHome(const std::string& folder);

//! The catalogue's idea_kit target_dir with the native separators, or "IDEA" when the
//! catalogue has none (blank after trimming when trimBlank, else only when empty).
std::string ideaTargetFolder(const manifest::Manifest* catalogue, bool trimBlank);

//! The IDEA home up to two levels below root/<IDEA target folder>, then below root itself.
//! Fails with "请先设置安装目录" for an empty root, else "未找到 IDEA 安装目录…：%w".
Result<std::string> ideaHomeUnder(const std::string& root, const manifest::Manifest* catalogue);

//! home/product-info.json, else home/Contents/Resources/product-info.json.
Result<ideaProductInfo> readIDEAProductInfo(const std::string& home);

//! "IdeaIC" or "IntelliJIdea" followed by the first two parts of the version; "" when
//! there is no version.
std::string guessDataDirectoryName(const ideaProductInfo* info);

//! IDEA's default per-user plugin folder for a data directory name:
//! ${XDG_DATA_HOME:-$HOME/.local/share}/JetBrains/<name>.
Result<std::string> defaultUserPluginsDir(std::string_view name);

//! The idea.plugins.path= override of home/bin/idea.properties (else
//! home/Contents/bin/idea.properties), expanded and cleaned; "" when neither gives one.
std::string pluginsPathFromIdeaProperties(const std::string& home);

//! ${idea.home.path} and ${user.home} replaced in one pass; separators made native.
std::string expandIdeaPropertyVars(std::string_view value, std::string_view home);

//! The user plugin folder for an IDEA home: the idea.properties override unless it lies
//! inside the home, else the default folder for the data directory name.
Result<std::string> resolveIDEAUserPluginsDir(const std::string& home);

//! The user plugin folder of the IDEA found under root, created when missing.
Result<std::string> ideaPluginsDir(const std::string& root, const manifest::Manifest* catalogue);

//! The plugin folder an installation under root would use, for display; when no IDEA is
//! there yet, the default folder with "IntelliJIdea*" standing for the version. Never fails.
std::string previewIDEAUserPluginsPath(const std::string& root, const manifest::Manifest* catalogue);

//! Whether path is parent or lies below it (lexically, after trimming and cleaning).
bool pathInside(std::string_view path, std::string_view parent,
                pathrules::PathStyle style = pathrules::NativeStyle());

}  // namespace mv::ideahome
