// The helpers the installation branches share: job updates, the failure close, the stamp.
#include "core/service/installation/install_component.h"

#include <optional>

#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/install/idea_home.h"
#include "core/install/installed_version.h"
#include "core/log/applog.h"
#include "core/service/parts/service_parts.h"
#include "core/service/parts/thread_fault.h"
#include "platform/files.h"
#include "core/catalog/product_ids.h"

namespace mv {

// Keeps the job, the report and the installed stamp in step while a branch places files. A branch
// calls dropStampFirst before changing files, reports through markInstalling and jobProgress while
// it works, and calls settleAndStamp once everything is in place. Both stamp helpers close a
// failure through failInstall themselves, so their callers only pass the error on.
void to_json(nlohmann::json& j, const InstallStepResult& r) {
  j = nlohmann::json{{"component_id", r.ComponentID},
                     {"ok", r.OK},
                     {"message", r.Message},
                     {"target_dir", r.TargetDir},
                     {"steps", r.Steps}};
}

namespace installcomponent {

void markInstalling(ServiceParts& parts, const std::string& id, const std::string& message) {
  parts.jobs.Installing(id, message);
}

// The error is handed back so that a caller can close the installation and return in one
// expression; the report stays in ctx because the caller's result then carries only the error.
Error failInstall(Context& ctx, Error err) {
  ctx.parts.jobs.InstallFailed(ctx.component.ID);
  ctx.report.OK = false;
  ctx.report.Message = err.Message();
  return err;
}

Result<void> dropStampFirst(Context& ctx, const std::string& folder, const std::string& key) {
  if (auto dropped = installedversion::dropInstalledStamp(folder, key); !dropped)
    return std::unexpected(failInstall(ctx, Error::Wrap("清除旧的安装版本记录失败：", std::move(dropped).error())));
  return {};
}

// The two folders differ for a plugin: its files go under the plugins root, its stamp under the
// product target folder, keyed by the component's id.
Result<void> settleAndStamp(Context& ctx, const std::string& dataFolder, const std::string& stampFolder,
                            const std::string& key, const std::string& installPath) {
  const std::string& id = ctx.component.ID;
  // syncfs covers every file of the extraction at once, and its cost is the data still
  // unwritten, which the disk owes anyway.
  if (auto synced = platform::SyncFileSystemOf(dataFolder); !synced) {
    applog::Errorf("sync installed files {}: {}", id, synced.error().Chain());
    return std::unexpected(failInstall(ctx, Error::Wrap("安装内容写入磁盘失败：", std::move(synced).error())));
  }
  // PatchFor later compares this version with each patch's From to choose an upgrade.
  if (auto stamped = installedversion::writeInstalledStamp(stampFolder, key, ctx.component.Version, installPath);
      !stamped) {
    applog::Errorf("write installed version {}: {}", id, stamped.error().Message());
    return std::unexpected(failInstall(ctx, Error::Wrap("写入安装版本记录失败：", std::move(stamped).error())));
  }
  return {};
}

// The callback holds parts by reference, so parts must outlive it; id and mapPercent are its own
// copies.
archives::Progress jobProgress(ServiceParts& parts, const std::string& id, std::function<double(double)> mapPercent) {
  return [&parts, id, mapPercent = std::move(mapPercent)](int64_t done, int64_t total, std::string_view message,
                                                        double percent) {
    // For the second of two disk image folders, an unpacker percent of 50 maps to (100 + 50) / 2 =
    // 75, while done and total pass through unscaled.
    parts.jobs.Installing(id, message, mapPercent ? mapPercent(percent) : percent, done, total);
  };
}

}  // namespace installcomponent
}  // namespace mv
