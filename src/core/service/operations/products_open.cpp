// Starting an installed product's program and opening its folder.

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "core/log/applog.h"
#include "core/products/program_candidates.h"
#include "core/products/program_search.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "platform/files.h"
#include "core/catalog/product_ids.h"

namespace mv {
namespace {

using openproduct::fileExists;

// Tries the folder itself, then its direct subfolders in sorted order, and returns the first home
// found. It goes no deeper than one level.
Result<std::string> findIDEAHomeUnder(const std::string& folder) {
  if (ideahome::isIDEAHome(folder)) return folder;
  auto names = MV_TRY(openproduct::sortedEntryNames(folder));
  for (const std::string& n : names) {
    std::string sub = pathrules::Join(folder, n);
    if (isExistingDir(sub) && ideahome::isIDEAHome(sub)) return sub;
  }
  return Fail(fmt::format("在 {} 下未找到 IDEA", folder));
}

Result<std::string> resolveIDEAExecutable(const std::string& folder) {
  std::string home = folder;
  if (!ideahome::isIDEAHome(folder)) {
    auto found = findIDEAHomeUnder(folder);
    // The inner error names the folder searched; wrapping keeps that detail behind the message
    // about the executable.
    if (!found) return Fail(Error::Wrap("未找到 IDEA 可执行文件：", found.error()));
    home = *found;
  }
  // The order of ideaLaunchers decides when several launchers exist in bin, as the first existing
  // file is returned.
  for (const std::string& name : openproduct::ideaLaunchers()) {
    std::string p = pathrules::Join({home, "bin", name});
    if (fileExists(p)) return p;
  }
  return Fail("未找到入口程序 idea64.exe（可先点「打开目录」确认安装内容）");
}

}  // namespace

// Searches from the most certain match to the least: a candidate path directly under the folder, a
// candidate name found deeper in the tree, then some runnable program. Strict components stop
// before that last step, so a wrong program is never started in place of the expected one.
Result<std::string> DownloaderService::resolveComponentProgram(const std::string& id, const std::string& folder) {
  if (!isExistingDir(folder)) return Fail("安装目录不存在：" + folder);
  // The IDEA kit has its own launcher search, which needs no catalogue.
  if (id == productid::kIdeaKit) return resolveIDEAExecutable(folder);

  std::shared_ptr<const manifest::Manifest> catalogue;
  // A failed catalogue load is tolerated: component stays null and the candidates are then chosen
  // with the id alone.
  if (auto loaded = parts_->CurrentCatalogue()) catalogue = *loaded;
  const manifest::Component* component = catalogue ? catalogue->ComponentByID(id) : nullptr;
  std::vector<std::string> candidates = openproduct::programExeCandidates(id, component);
  // The vendor's programs keep their Windows names; on this system they may also come without
  // the extension.
  std::vector<std::string> names = openproduct::withNativeProgramNames(candidates);

  for (const std::string& name : names) {
    std::string p = pathrules::Join(folder, pathrules::ToStyleSeparators(name));
    if (fileExists(p)) return p;
  }
  // One walk answers both searches.
  bool strict = openproduct::isStrictComponent(id) && !candidates.empty() && !candidates.front().empty();
  auto hits = openproduct::findProgramsUnder(folder, names, 4, strict ? -1 : 3);
  // A hit by name beats a runnable one from the same walk.
  if (!hits.named.empty()) return hits.named;
  // Strict was set only with a non-empty first candidate, so front() is valid here and the message
  // can name the expected program.
  if (strict) return Fail(fmt::format("未找到入口程序 {}（可先点「打开目录」确认安装内容）", candidates.front()));
  if (!hits.runnable.empty()) return hits.runnable;
  return Fail("未找到可运行程序（可先点「打开目录」手动启动）");
}

Result<void> DownloaderService::OpenComponentProgram(const std::string& id) {
  // componentInstallDir does not look at the disk; a folder that has gone missing is reported by
  // resolveComponentProgram below.
  std::string folder = componentInstallDir(id);
  if (folder.empty()) return Fail::NotInstalled("安装目录未知，请先完成安装");
  std::string program = MV_TRY(resolveComponentProgram(id, folder));
  applog::Infof("open program {} -> {}", id, program);
  return RunFile(program);
}

// A plugin opens only where it is really installed. Any other component opens its installed folder
// or, failing that, the folder it would be installed to, which is created first.
Result<void> DownloaderService::OpenComponentFolder(const std::string& id) {
  auto openCreated = [this](const std::string& dir) -> Result<void> {
    (void)platform::EnsureFolder(dir);  // opening it reports a folder that is not there
    return OpenFolder(dir);
  };
  std::shared_ptr<const manifest::Manifest> catalogue;
  if (auto loaded = parts_->CurrentCatalogue()) catalogue = *loaded;
  // The pointer c refers into the manifest, so catalogue has to stay in scope while it is used.
  if (const manifest::Component* c = catalogue ? catalogue->ComponentByID(id) : nullptr) {
    if (componentrules::isIDEPlugin(*c)) {
      // A plugin folder is never created here: it belongs to IDEA's plugin folder.
      std::string dir = installedPluginTargetDir(c, catalogue.get());
      if (text::TrimSpace(dir).empty()) return Fail::NotInstalled("未找到该插件的实际安装目录");
      return OpenFolder(dir);
    }
    if (std::string dir = installedTargetDir(c, catalogue.get()); !text::TrimSpace(dir).empty())
      return openCreated(dir);
  }
  // Reached when the catalogue does not know the id or the product's folder is not on disk. A job
  // may still supply a folder for an id the catalogue lacks.
  if (std::string dir = componentInstallDir(id); !text::TrimSpace(dir).empty()) return openCreated(dir);
  return Fail("目录未知");
}

}  // namespace mv
