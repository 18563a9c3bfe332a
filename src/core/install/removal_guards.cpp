#include "core/install/removal_guards.h"

#include <system_error>

#include "core/install/idea_home.h"
#include "platform/safe_remove.h"
#include "platform/files.h"

namespace mv::pluginextract {
using pathrules::PathStyle;

namespace {

constexpr std::string_view kPluginOutside = "插件目录不在 plugins 根目录内，已拒绝";
constexpr std::string_view kUninstallOutside = "卸载路径不在安装根目录内，已拒绝";

std::unexpected<Error> refuse(std::string message) { return Fail(std::move(message), ErrorCode::PathEscape); }

// Where a removal of the cleaned folder really acts: its parents resolved on disk, its own
// last element kept as it is, since the removal takes a link there as a link.
std::string physicalLocation(const std::string& cleaned) {
  return pathrules::Join(platform::ResolveExistingPrefix(pathrules::Dir(cleaned)), pathrules::Base(cleaned));
}

bool climbsOut(const Result<std::string>& rel, PathStyle style) {
  if (!rel || *rel == "." || *rel == "..") return true;
  const std::string prefix = std::string("..") + pathrules::Separator(style);
  return rel->starts_with(prefix);
}

bool physicallyStrictlyInside(const std::string& root, const std::string& folder) {
  return pathrules::IsStrictlyInside(physicalLocation(folder), platform::ResolveExistingPrefix(root));
}

}  // namespace

Result<void> assertSafePluginExtractPath(std::string_view rootIn, std::string_view dirIn, PathStyle style) {
  if (text::TrimSpace(rootIn).empty() || text::TrimSpace(dirIn).empty()) return refuse("插件路径无效");
  const std::string root = pathrules::CleanedForm(rootIn, style);
  const std::string dir = pathrules::CleanedForm(dirIn, style);
  const std::string last = pathrules::Base(dir, style);
  if (text::EqualFold(last, "plugins")) return refuse("不允许删除 plugins 目录本身");
  if (dir == root) return refuse("拒绝删除整个插件目录根");
  const auto rel = pathrules::Rel(root, dir, style);
  if (climbsOut(rel, style)) return refuse(std::string(kPluginOutside));
  if (rel->find(pathrules::Separator(style)) != std::string::npos) return refuse("插件目录层级异常，已拒绝");
  if (last != "hm-MorvelantDev" && last != "iOS-MorvelantDev" && last != "MorvelantDevTools")
    return refuse(fmt::format("未知插件目录名 {}，已拒绝删除", last));
  if (style == pathrules::NativeStyle() && !physicallyStrictlyInside(root, dir))
    return refuse(std::string(kPluginOutside));
  return {};
}

Result<void> assertNotIDEAInstallPlugins(std::string_view pathIn, std::string_view homeIn, PathStyle style) {
  if (text::TrimSpace(pathIn).empty() || text::TrimSpace(homeIn).empty()) return {};
  const std::string path = pathrules::CleanedForm(pathIn, style);
  const std::string home = pathrules::CleanedForm(homeIn, style);
  // pathInside cleans for itself: cleaning twice could drop a trailing blank element the
  // first cleaning left, and refuse a path that is not inside.
  bool inside = ideahome::pathInside(pathIn, homeIn, style);
  // A plugins folder that is a link into the installation is inside it too.
  if (!inside && style == pathrules::NativeStyle())
    inside = pathrules::IsInside(physicalLocation(path), platform::ResolveExistingPrefix(home));
  if (inside) return refuse(fmt::format("不允许删除 IDEA 安装目录下的 plugins（{}）", path));
  return {};
}

Result<void> removePluginExtractDir(std::string_view root, std::string_view dir) {
  MV_TRY(assertSafePluginExtractPath(root, dir));
  // The cleaned form is what the guard approved, so it is what gets queried and removed.
  const std::string cleaned = pathrules::CleanedForm(dir);
  const platform::PathKind kind = MV_TRY(platform::KindOfPath(cleaned));
  if (kind == platform::PathKind::Missing) return {};
  if (kind != platform::PathKind::Folder) return Fail(fmt::format("插件路径不是目录：{}", dir), ErrorCode::Invalid);
  return removeTreeInsideRoot(root, cleaned);
}

Result<void> assertSafeUninstallPath(std::string_view rootIn, std::string_view folderIn, PathStyle style) {
  if (text::TrimSpace(rootIn).empty() || text::TrimSpace(folderIn).empty()) return refuse("路径无效");
  const std::string root = pathrules::CleanedForm(rootIn, style);
  const std::string folder = pathrules::CleanedForm(folderIn, style);
  if (folder == root) return refuse("拒绝删除安装根目录");
  if (climbsOut(pathrules::Rel(root, folder, style), style)) return refuse(std::string(kUninstallOutside));
  if (style == pathrules::NativeStyle() && !physicallyStrictlyInside(root, folder))
    return refuse(std::string(kUninstallOutside));
  return {};
}

Result<void> removeTreeInsideRoot(std::string_view rootIn, std::string_view folderIn) {
  const std::string physicalRoot = platform::ResolveExistingPrefix(pathrules::CleanedForm(rootIn));
  const std::string target = physicalLocation(pathrules::CleanedForm(folderIn));
  auto rel = pathrules::Rel(physicalRoot, target);
  if (climbsOut(rel, pathrules::NativeStyle()))
    return Fail(fmt::format("拒绝删除 {}：它不在 {} 之内", target, physicalRoot), ErrorCode::PathEscape);
  return platform::RemoveTreeBeneath(physicalRoot, *rel);
}

}  // namespace mv::pluginextract
