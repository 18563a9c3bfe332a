// Product branch of InstallComponent: unpacks the package into the product's target folder
// under the install root, or copies it there for "manual_link"; the signed IPA package also
// seeds the iOS consoles' one-setup cache.
#include <vector>

#include <fmt/format.h>

#include "core/archive/extract.h"
#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/onesetup_cache.h"
#include "core/log/applog.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/service/installation/disk_settler.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/patch_swap.h"
#include "core/catalog/product_ids.h"

namespace mv::installcomponent {

Result<void> copyFile(const std::string& source, const std::string& destination) {
  // The one-setup cache's streamed copy (renamed over the old file), 0644 like every file the
  // installer writes.
  return onesetupcache::copyFile(source, destination);
}

Result<InstallStepResult> installProduct(Context& ctx) {
  ServiceParts& parts = ctx.parts;
  const std::string& id = ctx.component.ID;
  InstallStepResult& report = ctx.report;
  const std::string& target = report.TargetDir;
  const std::string& type = ctx.component.Install.Type;

  if (text::TrimSpace(ctx.installRoot).empty()) return Fail::NoRoot("请先设置安装目录");
  // target_dir comes from the catalogue: a "../" in it must not place files outside the root.
  if (!pathrules::IsInside(target, ctx.installRoot)) return Fail::PathEscape("安装目标目录不在安装目录内，已拒绝");

  // The old stamp goes, durably, before any file of the folder changes, and the new one comes
  // only after all are in place: a crash in between leaves a folder without a stamp (listed as
  // needing an update), never a stamp naming a version whose files are half replaced.
  // A content-patch swap cut off by a kill left a hidden tree beside the folder, or the old
  // tree renamed aside: the folder is made whole first, then overwritten as usual.
  if (auto recovered = patchswap::Recover(ctx.installRoot, target); !recovered)
    return std::unexpected(failInstall(ctx, Error::Wrap("清理中断的增量升级失败：", std::move(recovered).error())));
  MV_TRY(dropStampFirst(ctx, target, ""));

  if (type.empty() || type == "unzip") {
    report.Steps.push_back("解压到 " + target);
    markInstalling(parts, id, "解压中");
    DiskSettler settler(target);
    if (auto unpacked = archives::ExtractWithProgress(ctx.packagePath, target, settler.Watching(jobProgress(parts, id)));
        !unpacked) {
      return std::unexpected(failInstall(ctx, std::move(unpacked).error()));
    }
    report.Steps.push_back("解压完成");
  } else if (type == "manual_link") {
    markInstalling(parts, id, "安装中");
    const std::string destination = pathrules::Join(target, pathrules::Base(ctx.packagePath));
    if (auto copied = copyFile(ctx.packagePath, destination); !copied)
      return std::unexpected(failInstall(ctx, std::move(copied).error()));
    report.Steps.push_back("已复制到 " + destination);
  } else {
    report.Steps.push_back("install type=" + type);
    markInstalling(parts, id, "解压中");
    DiskSettler settler(target);
    if (auto unpacked = archives::ExtractWithProgress(ctx.packagePath, target, settler.Watching(jobProgress(parts, id)));
        !unpacked)
      return std::unexpected(failInstall(ctx, std::move(unpacked).error()));
  }

  MV_TRY(settleAndStamp(ctx, target, target, "", ""));
  parts.jobs.Installed(id, "已安装");

  if (id == productid::kOfflineSignedIpa) {
    const std::vector<std::string> homes = ctx.installation.iosConsoleHomes(ctx.catalogue.get());
    if (auto seeded = onesetupcache::SeedSignedIpaMany(homes, ctx.packagePath, ctx.component.Version, ctx.component.MD5);
        !seeded)
      applog::Errorf("seed onesetup ipa cache: {}", seeded.error().Message());
    else if (!homes.empty())
      report.Steps.push_back(fmt::format("已写入一键配置 IPA 缓存（{} 个中控）", homes.size()));
  }

  report.OK = true;
  report.Message = "完成";
  applog::Infof("installed {} -> {}", id, target);
  return report;
}

}  // namespace mv::installcomponent
