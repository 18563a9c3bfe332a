// Upgrading a product through the download run, and uninstalling it behind the removal
// guards.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "core/install/installed_version.h"
#include "core/install/plugin_extract.h"
#include "core/install/plugin_location.h"
#include "core/install/removal_guards.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/service/queue/download_queue.h"
#include "core/catalog/product_ids.h"

namespace mv {
namespace {

//! The upgraded id plus, for the iOS USB console only, its companion packages that the
//! catalogue can download.
std::vector<std::string> upgradeBundle(const manifest::Manifest& catalogue, const std::string& id) {
  std::vector<std::string> bundle{id};
  if (id != productid::kIosConsole) return bundle;
  for (std::string_view companion : {productid::kIosDiskImage, productid::kOfflineSignedIpa}) {
    const manifest::Component* c = catalogue.ComponentByID(companion);
    if (c && !text::TrimSpace(c->URL).empty()) bundle.emplace_back(companion);
  }
  return bundle;
}

}  // namespace

Result<void> DownloaderService::UpgradeProduct(const std::string& id) {
  if (text::TrimSpace(parts_->Root()).empty()) return Fail::NoRoot("请先设置安装根目录");
  if (queue_->Active()) return Fail::Busy("已有下载任务进行中，请稍后再升级");
  auto catalogue = MV_TRY(parts_->CurrentCatalogue());
  const manifest::Component* c = catalogue->ComponentByID(id);
  if (!c) return Fail::NotFound("未找到组件：" + id);
  if (text::TrimSpace(c->URL).empty()) return Fail("该组件暂无下载地址");
  std::vector<std::string> bundle = upgradeBundle(*catalogue, id);
  applog::Infof("UpgradeProduct {} bundle=[{}]", id, fmt::join(bundle, " "));
  // The run holds the bundle as an upgrade and installs each part right after its download.
  return queue_->Start(bundle, ComponentWork::Upgrading, true);
}

Result<void> DownloaderService::UninstallProduct(const std::string& id) {
  std::string root = parts_->Root();
  if (text::TrimSpace(root).empty()) return Fail::NoRoot("请先设置安装根目录");
  // Refused at once while a download, installation or upgrade holds the component or its
  // folders, or another process writes under the root.
  ComponentClaims::Claim claim = MV_TRY(parts_->claims.Take(id, ComponentWork::Uninstalling, MV_TRY(installation_->FoldersWrittenBy(id))));
  RootWriteLock::Hold rootHold = MV_TRY(parts_->rootLock.Take(root));
  auto catalogue = MV_TRY(parts_->CurrentCatalogue());
  const manifest::Component* c = catalogue->ComponentByID(id);
  if (!c) return Fail::NotFound("未找到组件：" + id);
  if (componentrules::isIDEPlugin(*c)) return uninstallDevPlugin(*catalogue, *c);

  std::string folder = installation_->productTargetDir(c);
  if (folder.empty()) return Fail("安装目录未知");
  MV_TRY(pluginextract::assertSafeUninstallPath(root, folder));
  if (isExistingDir(folder)) {
    applog::Infof("uninstall remove dir {}", folder);
    // The stamp goes first, durably: a removal cut off part-way then leaves a folder listed
    // without a version (offered for repair), never one listed as installed and current.
    if (auto dropped = installedversion::dropInstalledStamp(folder, ""); !dropped)
      return Fail(Error::Wrap("删除安装目录失败：", dropped.error()));
    if (auto removed = pluginextract::removeTreeInsideRoot(root, folder); !removed) {
      // A refusal on the physical location keeps the guard's own message.
      if (removed.error().Code() == ErrorCode::PathEscape) return Fail(removed.error());
      return Fail(Error::Wrap("删除安装目录失败：", removed.error()));
    }
  }
  parts_->jobs.Remove(id);
  applog::Infof("uninstalled {}", id);
  return {};
}

Result<void> DownloaderService::uninstallDevPlugin(const manifest::Manifest& catalogue,
                                                   const manifest::Component& component) {
  const std::string& id = component.ID;
  if (pluginextract::pluginFolderName(text::TrimSpace(id)).empty())
    return Fail("未知插件，无法自动卸载：" + id);
  std::string stampDir = installation_->productTargetDir(&component);
  if (stampDir.empty()) return Fail::NotInstalled("未找到该插件的安装记录，无法卸载");
  installedversion::installedStamp stamp = installedversion::readInstalledStamp(stampDir, id);
  if (stamp.Version.empty()) return Fail::NotInstalled("未找到该插件的安装记录，无法卸载");
  if (stamp.InstallPath.empty()) return Fail("安装记录缺少 install_path，无法卸载");

  // The record counts only inside a folder the plugin could rightly be in; otherwise the computed one.
  std::string pluginDir = MV_TRY(pluginextract::installedPluginDir(parts_->Root(), &catalogue, id, stamp.InstallPath));
  std::string pluginsRoot = pluginextract::pluginsRootFromInstallPath(id, pluginDir);
  if (text::EqualFold(pathrules::Base(pluginDir), "plugins") || pluginDir == pluginsRoot)
    return Fail(fmt::format("不允许删除 plugins 根目录（install_path={}）", stamp.InstallPath));

  std::string root = parts_->Root();
  if (auto home = installation_->ideaHomeUnder(&catalogue)) {
    MV_TRY(pluginextract::assertNotIDEAInstallPlugins(pluginDir, *home));
    MV_TRY(pluginextract::assertNotIDEAInstallPlugins(pluginsRoot, *home));
  }
  applog::Infof("uninstall plugin {} stamp={} install_path={} -> {}", id, stampDir, stamp.InstallPath, pluginDir);
  // The record is what finds the plugin's folder, so it stays until the folder is gone; its
  // version goes first ("unknown"), so a removal cut off part-way is not listed as current.
  if (pluginextract::assertSafeUninstallPath(root, stampDir)) {
    if (auto marked = installedversion::writeInstalledStamp(stampDir, id, "", stamp.InstallPath); !marked)
      return Fail(Error::Wrap("删除插件目录失败：", marked.error()));
  }
  if (auto removed = pluginextract::removePluginExtractDir(pluginsRoot, pluginDir); !removed) {
    return Fail(Error::Wrap("删除插件目录失败：", removed.error()));
  }
  if (pluginextract::assertSafeUninstallPath(root, stampDir) &&
      !text::EqualFold(pathrules::Base(stampDir), "plugins")) {
    applog::Infof("uninstall clear stamp {} id={}", stampDir, id);
    installedversion::clearInstalledStamp(stampDir, id);
  }
  parts_->jobs.Remove(id);
  applog::Infof("uninstalled plugin {}", id);
  return {};
}

}  // namespace mv
