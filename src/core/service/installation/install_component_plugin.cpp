// Plugin branch of InstallComponent: unpacks into IDEA's user plugin folder and records the
// plugin's folder in a keyed stamp under the component's product target folder.
#include "core/archive/extract.h"
#include "core/catalog/manifest.h"
#include "core/install/plugin_extract.h"
#include "core/log/applog.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/service/installation/disk_settler.h"
#include "core/service/installation/install_component.h"

namespace mv::installcomponent {

Result<InstallStepResult> installPlugin(Context& ctx) {
  ServiceParts& parts = ctx.parts;
  const std::string& id = ctx.component.ID;
  InstallStepResult& report = ctx.report;

  MV_TRY(ctx.installation.ensureIdeaInstalledBeforePlugin(ctx.catalogue.get()));
  const std::string pluginsRoot = MV_TRY(ctx.installation.resolvePluginPluginsRoot(ctx.catalogue.get(), ctx.component));
  const std::string pluginDir = pluginextract::pluginExtractPath(pluginsRoot, id);
  const std::string stampDirFallback = report.TargetDir;
  report.TargetDir = pluginDir.empty() ? pluginsRoot : pluginDir;
  const std::string installPath = report.TargetDir;

  std::string stampDir = ctx.installation.productTargetDir(&ctx.component);
  if (stampDir.empty()) stampDir = stampDirFallback;
  // The old record goes first: while the plugin's files change, nothing vouches for them.
  MV_TRY(dropStampFirst(ctx, stampDir, id));

  report.Steps.push_back("解压插件到 " + pluginsRoot);
  markInstalling(parts, id, "解压中");
  // The package's top level is the plugin's own folder, so it is unpacked into the root.
  {
    DiskSettler settler(pluginsRoot);
    if (auto unpacked =
            archives::ExtractWithProgress(ctx.packagePath, pluginsRoot, settler.Watching(jobProgress(parts, id)));
        !unpacked) {
      return std::unexpected(failInstall(ctx, std::move(unpacked).error()));
    }
  }
  MV_TRY(settleAndStamp(ctx, pluginsRoot, stampDir, id, installPath));
  report.Steps.push_back("解压完成；重启 IDEA 后即可在「设置 → 插件」中看到");
  report.Steps.push_back("也可手动安装：IDEA → 设置 → 插件 → 齿轮 → 从磁盘安装插件，选择安装包：" + ctx.packagePath);

  parts.jobs.Installed(id, "已安装到 IDEA 用户插件目录", installPath);

  report.OK = true;
  report.Message = "插件已解压到 IDEA 用户插件目录；也可在设置中「从磁盘安装插件」选择 zip 安装";
  applog::Infof("plugin installed {} -> {} (stamp {} path {})", id, pluginsRoot, stampDir, installPath);
  return report;
}

}  // namespace mv::installcomponent
