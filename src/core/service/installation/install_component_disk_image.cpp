// Disk image branch of InstallComponent: unpacks the package into every DeveloperDiskImage
// folder of the installed iOS consoles, stamps each and seeds the consoles' one-setup cache.

#include <fmt/format.h>

#include "core/archive/extract.h"
#include "core/catalog/manifest.h"
#include "core/devimage/onesetup_cache.h"
#include "core/log/applog.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/service/installation/disk_settler.h"
#include "core/service/installation/install_component.h"
#include "platform/files.h"

namespace mv::installcomponent {

Result<InstallStepResult> installDiskImage(Context& ctx) {
  ServiceParts& parts = ctx.parts;
  const std::string& id = ctx.component.ID;
  InstallStepResult& report = ctx.report;

  const std::vector<std::string> dirs = MV_TRY(ctx.installation.developerDiskImageDirs(ctx.catalogue.get()));
  report.TargetDir = dirs.front();
  // Every folder's old stamp goes before the first file changes: a folder cut off part-way
  // must not keep vouching for the version it had.
  for (const std::string& dir : dirs) MV_TRY(dropStampFirst(ctx, dir, ""));
  markInstalling(parts, id, "解压中");

  const int64_t n = static_cast<int64_t>(dirs.size());
  for (int64_t i = 0; i < n; ++i) {
    const std::string& dir = dirs[static_cast<size_t>(i)];
    (void)platform::EnsureFolder(dir);  // the unpacking below reports a folder it cannot use
    report.Steps.push_back(fmt::format("解压开发者镜像到 {}", dir));
    parts.jobs.Installing(id, "解压中", static_cast<double>(i * 100 / n), i, n);
    // The folders share the bar equally.
    auto share = [i, n](double p) { return (100.0 * static_cast<double>(i) + p) / static_cast<double>(n); };
    DiskSettler settler(dir);
    if (auto unpacked = archives::ExtractWithProgress(ctx.packagePath, dir, settler.Watching(jobProgress(parts, id, share)));
        !unpacked) {
      return std::unexpected(failInstall(ctx, std::move(unpacked).error()));
    }
  }
  for (const std::string& dir : dirs) MV_TRY(settleAndStamp(ctx, dir, dir, "", ""));
  report.Steps.push_back("解压完成（已写入已安装的 iOS 中控 DeveloperDiskImage）");

  parts.jobs.Installed(id, "已安装到 DeveloperDiskImage", dirs.front());

  for (const std::string& dir : dirs) {
    if (auto seeded = onesetupcache::SeedDevImage(dir, ctx.packagePath, ctx.component.Version, ctx.component.MD5);
        !seeded)
      applog::Errorf("seed onesetup ddi cache {}: {}", dir, seeded.error().Message());
    else
      report.Steps.push_back("已写入一键配置镜像缓存: " + dir);
  }

  report.OK = true;
  report.Message = "开发者镜像已解压到中控 DeveloperDiskImage 目录";
  applog::Infof("ios_disk_image installed -> [{}]", fmt::join(dirs, " "));
  return report;
}

}  // namespace mv::installcomponent
