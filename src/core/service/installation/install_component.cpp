// InstallComponent: the checks before any branch runs, the choice of branch, and the
// helpers the branches share. PreviewInstallPaths and the IDEA check for plugins.
#include "core/service/installation/install_component.h"

#include <optional>

#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/install/idea_home.h"
#include "core/install/installed_version.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/thread_fault.h"
#include "platform/files.h"
#include "core/catalog/product_ids.h"

namespace mv {

void to_json(nlohmann::json& j, const InstallStepResult& r) {
  j = nlohmann::json{{"component_id", r.ComponentID},
                     {"ok", r.OK},
                     {"message", r.Message},
                     {"target_dir", r.TargetDir},
                     {"steps", r.Steps}};
}

namespace installcomponent {

void markInstalling(DownloaderService& svc, const std::string& id, const std::string& message) {
  svc.Jobs().Update(id, [&](JobState& j) {
    j.Status = JobStatus::Installing;
    j.Percent = 0;
    j.Received = 0;
    j.Message = message;
  });
}

Error failInstall(Context& ctx, Error err) {
  ctx.svc.Jobs().Update(ctx.component.ID, [](JobState& j) {
    j.Status = JobStatus::Done;
    j.Message = "安装失败";
  });
  ctx.report.OK = false;
  ctx.report.Message = err.Message();
  return err;
}

Result<void> dropStampFirst(Context& ctx, const std::string& folder, const std::string& key) {
  if (auto dropped = installedversion::dropInstalledStamp(folder, key); !dropped)
    return std::unexpected(failInstall(ctx, Error::Wrap("清除旧的安装版本记录失败：", std::move(dropped).error())));
  return {};
}

Result<void> settleAndStamp(Context& ctx, const std::string& dataFolder, const std::string& stampFolder,
                            const std::string& key, const std::string& installPath) {
  const std::string& id = ctx.component.ID;
  // syncfs covers every file of the extraction at once, and its cost is the data still
  // unwritten, which the disk owes anyway.
  if (auto synced = platform::SyncFileSystemOf(dataFolder); !synced) {
    applog::Errorf("sync installed files {}: {}", id, synced.error().Chain());
    return std::unexpected(failInstall(ctx, Error::Wrap("安装内容写入磁盘失败：", std::move(synced).error())));
  }
  if (auto stamped = installedversion::writeInstalledStamp(stampFolder, key, ctx.component.Version, installPath);
      !stamped) {
    applog::Errorf("write installed version {}: {}", id, stamped.error().Message());
    return std::unexpected(failInstall(ctx, Error::Wrap("写入安装版本记录失败：", std::move(stamped).error())));
  }
  return {};
}

archives::Progress jobProgress(DownloaderService& svc, const std::string& id, std::function<double(double)> mapPercent) {
  return [&svc, id, mapPercent = std::move(mapPercent)](int64_t done, int64_t total, std::string_view message,
                                                        double percent) {
    svc.Jobs().Update(id, [&](JobState& j) {
      j.Status = JobStatus::Installing;
      j.Percent = mapPercent ? mapPercent(percent) : percent;
      j.Received = done;
      if (total > 0) j.Total = total;
      j.Message = std::string(message);
    });
  };
}

}  // namespace installcomponent

Result<InstallStepResult> DownloaderService::InstallComponent(const std::string& id, InstallStepResult* failedReport) {
  // Refused at once, before anything is read: another operation is working on this id or
  // its folders, or another process writes under the root.
  ComponentClaims::Claim claim = MV_TRY(claims_.Take(id, ComponentWork::Installing, MV_TRY(foldersWrittenBy(id))));
  RootWriteLock::Hold rootHold = MV_TRY(rootLock_.Take(GetInstallRoot()));
  return installClaimed(id, failedReport);
}

Result<InstallStepResult> DownloaderService::installClaimed(const std::string& id, InstallStepResult* failedReport) {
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
    jobs_.Update(id, [&](JobState& j) {
      j.Status = JobStatus::Error;
      j.Message = message;
    });
  } catch (...) {
    // The page's event sink failed as well; the row is set all the same (the sink runs after).
  }
  return Fail(message);
}

Result<InstallStepResult> DownloaderService::installBranches(const std::string& id, InstallStepResult* failedReport) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(currentManifest());
  const manifest::Component* component = catalogue->ComponentByID(id);
  if (!component) return Fail("未找到组件：" + id, ErrorCode::NotFound);

  const std::string root = GetInstallRoot();
  installcomponent::Context ctx{*this, catalogue, *component, root, {}, {}};
  ctx.report.ComponentID = id;
  ctx.report.TargetDir = componentrules::targetFolder(root, *component);

  const std::optional<JobState> job = jobs_.Find(id);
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

Result<void> DownloaderService::ensureIdeaInstalledBeforePlugin(const manifest::Manifest* catalogue) {
  const std::optional<JobState> ideaJob = jobs_.Find(std::string(productid::kIdeaKit));
  const bool hasJob = ideaJob.has_value();
  if (hasJob && (ideaJob->Status == JobStatus::Installed || ideaJob->Status == JobStatus::Skipped)) return {};
  if (ideaHomeUnder(catalogue)) return {};
  if (hasJob) return Fail("请先安装「IDEA 开发环境」，或确认安装目录下已有可用的 IDEA");
  return Fail("安装目录下未找到 IDEA，请先安装「IDEA 开发环境」或选择正确的安装目录");
}

Result<std::vector<std::string>> DownloaderService::PreviewInstallPaths(const std::string& root,
                                                                        const std::vector<std::string>& ids) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(currentManifest());
  const std::string storedRoot = GetInstallRoot();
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

}  // namespace mv
