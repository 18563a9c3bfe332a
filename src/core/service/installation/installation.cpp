// The installation of one downloaded component: the checks before any branch runs and the
// choice of branch; the install preview, the IDEA check for plugins and the folders derived
// from the root.
#include "core/service/installation/installation.h"

#include <optional>

#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/catalog/product_ids.h"
#include "core/devimage/console_homes.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "core/install/plugin_extract.h"
#include "core/log/applog.h"
#include "core/service/installation/install_component.h"
#include "core/service/parts/thread_fault.h"
#include "core/service/parts/service_parts.h"

namespace mv {

Result<InstallStepResult> Installation::Install(const std::string& id, InstallStepResult* failedReport) {
  // Refused at once, before anything is read: another operation is working on this id or
  // its folders, or another process writes under the root.
  ComponentClaims::Claim claim = MV_TRY(parts_.claims.Take(id, ComponentWork::Installing, MV_TRY(FoldersWrittenBy(id))));
  RootWriteLock::Hold rootHold = MV_TRY(parts_.rootLock.Take(parts_.Root()));
  return InstallClaimed(id, failedReport);
}

Result<InstallStepResult> Installation::InstallClaimed(const std::string& id, InstallStepResult* failedReport) {
  std::string reason;
  try {
    return installBranches(id, failedReport);
  } catch (...) {
    // An allocation the archive asked for, a library's own throw: the row must not stay
    // "installing" with nobody working on it, and the caller's thread must live on.
    reason = threadfault::CurrentText();
  }
  if (reason.empty()) reason = "内部错误";
  const std::string message = "安装失败：" + reason;
  try {
    applog::Errorf("install {}: {}", id, message);
    parts_.jobs.Failed(id, message);
  } catch (...) {
    // The page's event sink failed as well; the row is set all the same (the sink runs after).
  }
  return Fail(message);
}

Result<InstallStepResult> Installation::installBranches(const std::string& id, InstallStepResult* failedReport) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  const manifest::Component* component = catalogue->ComponentByID(id);
  if (!component) return Fail::NotFound("未找到组件：" + id);

  const std::string root = parts_.Root();
  installcomponent::Context ctx{parts_, *this, catalogue, *component, root, {}, {}};
  ctx.report.ComponentID = id;
  ctx.report.TargetDir = componentrules::targetFolder(root, *component);

  const std::optional<JobState> job = parts_.jobs.Find(id);
  if (!job || (job->Status != JobStatus::Done && job->Status != JobStatus::Installed)) return Fail("请先完成下载");
  ctx.packagePath = job->ZipPath;

  Result<InstallStepResult> result;
  if (componentrules::isIDEPlugin(*component))
    result = installcomponent::installPlugin(ctx);
  else if (id == productid::kIosDiskImage)
    result = installcomponent::installDiskImage(ctx);
  else
    result = installcomponent::installProduct(ctx);
  if (!result) {
    applog::Errorf("install {}: {}", id, result.error().Chain());
    if (failedReport) *failedReport = ctx.report;
  }
  return result;
}

Result<void> Installation::ensureIdeaInstalledBeforePlugin(const manifest::Manifest* catalogue) {
  const std::optional<JobState> ideaJob = parts_.jobs.Find(std::string(productid::kIdeaKit));
  const bool hasJob = ideaJob.has_value();
  if (hasJob && (ideaJob->Status == JobStatus::Installed || ideaJob->Status == JobStatus::Skipped)) return {};
  if (ideaHomeUnder(catalogue)) return {};
  if (hasJob) return Fail::NotInstalled("请先安装「IDEA 开发环境」，或确认安装目录下已有可用的 IDEA");
  return Fail::NotInstalled("安装目录下未找到 IDEA，请先安装「IDEA 开发环境」或选择正确的安装目录");
}

Result<std::vector<std::string>> Installation::PreviewPaths(const std::string& root,
                                                            const std::vector<std::string>& ids) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  const std::string storedRoot = parts_.Root();
  const bool isStoredRoot = !text::TrimSpace(storedRoot).empty() &&
                            pathrules::CleanedForm(root) == pathrules::CleanedForm(storedRoot);

  std::vector<std::string> paths;
  for (const std::string& id : ids) {
    const manifest::Component* component = catalogue->ComponentByID(id);
    if (!component) continue;
    if (componentrules::isIDEPlugin(*component)) {
      if (isStoredRoot) {
        if (auto pluginsRoot = resolvePluginPluginsRoot(catalogue.get(), *component);
            pluginsRoot && !text::TrimSpace(*pluginsRoot).empty()) {
          paths.push_back(*pluginsRoot);
          continue;
        }
      }
      paths.push_back(ideahome::previewIDEAUserPluginsPath(root, catalogue.get()));
    } else if (id == productid::kIosDiskImage) {
      for (std::string& p : diskimagefolder::previewDeveloperDiskImagePaths(root, catalogue.get()))
        paths.push_back(std::move(p));
    } else {
      paths.push_back(componentrules::targetFolder(root, *component));
    }
  }
  return paths;
}

std::string Installation::productTargetDir(const manifest::Component* component) const {
  return componentrules::ownFolder(parts_.Root(), component);
}

Result<std::string> Installation::ideaHomeUnder(const manifest::Manifest* catalogue) const {
  return ideahome::ideaHomeUnder(parts_.Root(), catalogue);
}

Result<std::string> Installation::resolvePluginPluginsRoot(const manifest::Manifest* catalogue,
                                                           const manifest::Component& component) const {
  return pluginextract::resolvePluginPluginsRoot(parts_.Root(), catalogue, component);
}

}  // namespace mv
