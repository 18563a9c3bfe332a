/*
 * Finds the folder of an IDEA installation by its launcher, or by its bin and lib folders. The
 * search under an install root tries the catalogue's target folder first and then the root itself,
 * going at most two levels below each. The first match ends it, so the order of the candidates and
 * the sorted folder names decide which of several installations is used.
 */
#include "core/install/idea_home.h"

#include <algorithm>
#include <system_error>
#include <vector>

#include "core/catalog/manifest.h"
#include "core/install/install_root_paths.h"
#include "base/path_rules.h"
#include "platform/files.h"
#include "core/catalog/product_ids.h"

namespace mv::ideahome {
namespace {

bool isFileNotFolder(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind && *kind != platform::PathKind::Missing && *kind != platform::PathKind::Folder;
}

// Names of the sub-folders of folder in ascending byte order; links to folders are not
// folders here, so a search never leaves the tree through one.
Result<std::vector<std::string>> listSubfolders(const std::string& folder) {
  std::vector<std::string> names;
  for (std::string& name : MV_TRY(platform::ListFolder(folder))) {
    // An entry that cannot be inspected is left out instead of failing the whole listing.
    auto entry = platform::InspectEntry(pathrules::Join(folder, name), platform::LinkAtPath::Examine);
    if (entry && entry->kind == platform::PathKind::Folder) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// One launcher name in bin is enough, whatever the platform; without one, bin and lib must both be
// folders.
bool isIDEAHome(const std::string& folder) {
  for (const char* name : {"idea64.exe", "idea.exe", "idea.bat", "idea.sh", "idea"})
    if (isFileNotFolder(pathrules::Join({folder, "bin", name}))) return true;
  return isExistingDir(pathrules::Join(folder, "bin")) && isExistingDir(pathrules::Join(folder, "lib"));
}

// Tries folder itself, then its direct sub-folders. The first match in byte order wins, so idea-10
// is taken before idea-9.
Result<std::string> findIDEAHome(const std::string& folder) {
  if (!isExistingDir(folder)) return Failf("{} 不存在", folder);
  if (isIDEAHome(folder)) return folder;
  auto names = MV_TRY(listSubfolders(folder));
  for (const std::string& name : names) {
    std::string sub = pathrules::Join(folder, name);
    if (isIDEAHome(sub)) return sub;
  }
  return Fail(fmt::format("在 {} 下未找到 bin/idea 可执行文件", folder), ErrorCode::NotFound);
}

std::string ideaTargetFolder(const manifest::Manifest* catalogue, bool trimBlank) {
  const manifest::Component* idea = catalogue ? catalogue->ComponentByID(productid::kIdeaKit) : nullptr;
  if (!idea) return "IDEA";
  // trimBlank only widens what counts as blank: a TargetDir of two spaces gives "IDEA" with it and
  // stays two spaces without it. Other values keep their outer spaces either way.
  const bool blank = trimBlank ? text::TrimSpace(idea->TargetDir).empty() : idea->TargetDir.empty();
  if (blank) return "IDEA";
  return pathrules::ToStyleSeparators(idea->TargetDir);
}

Result<std::string> ideaHomeUnder(const std::string& root, const manifest::Manifest* catalogue) {
  if (root.empty()) return Fail::NoRoot("请先设置安装目录");
  const std::string candidates[] = {pathrules::Join(root, ideaTargetFolder(catalogue, true)), root};
  std::optional<Error> last;
  for (const std::string& candidate : candidates) {
    auto home = findIDEAHome(candidate);
    if (home) return home;
    last = home.error();
    // findIDEAHome has already covered the candidate and its children, so this pass reaches one
    // level deeper: with target IDEA, a home at IDEA/a/b is found here. A candidate that cannot be
    // listed is skipped.
    auto names = listSubfolders(candidate);
    if (!names) continue;
    for (const std::string& name : *names) {
      auto nested = findIDEAHome(pathrules::Join(candidate, name));
      if (nested) return nested;
      last = nested.error();
    }
  }
  // last is set by now, since each candidate that gets past findIDEAHome has stored its error.
  return Fail(Error::Wrap("未找到 IDEA 安装目录（请先安装 IDEA 开发环境，或确认安装目录下已有 IDEA）：",
                          *last, ErrorCode::NotFound));
}

bool pathInside(std::string_view path, std::string_view parent, pathrules::PathStyle style) {
  return pathrules::IsInside(path, parent, style);
}

}  // namespace mv::ideahome
