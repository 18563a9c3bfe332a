// The DeveloperDiskImage operations: the page's scan, its folder dialog and the folders it
// remembers for this run.
#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/devimage/disk_image_folder.h"
#include "core/install/install_root_paths.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"

namespace mv {

Result<std::vector<std::string>> DownloaderService::LocateDeveloperDiskImageDirs() {
  if (parts_->Root().empty()) return Fail::NoRoot("请先设置安装目录");
  // Without any catalogue the default console folders apply.
  auto catalogue = parts_->CurrentCatalogue();
  return installation_->ScanDeveloperDiskImageDirs(catalogue ? catalogue->get() : nullptr);
}

Result<std::string> DownloaderService::SelectDeveloperDiskImageDirectory() {
  if (!parts_->shell.app) return Fail("应用未就绪", ErrorCode::NotReady);
  std::string start = parts_->Root();
  if (start.empty()) start = preferredWindowsInstallRoot();
  platform::ChooseFolderOptions options;
  options.title = "选择 DeveloperDiskImage 文件夹";
  options.defaultDirectory = existingDirOrFallback(start);
  std::string selection = MV_TRY(parts_->shell.app->ChooseFolderDialog(options));
  if (text::TrimSpace(selection).empty()) return std::string();

  std::string chosen = MV_TRY(diskimagefolder::diskImageFolderFor(pathrules::CleanedForm(selection)));
  parts_->settings.RememberDiskImageFolder(chosen);
  return chosen;
}

Result<void> DownloaderService::RememberDeveloperDiskImageDir(const std::string& path) {
  if (text::TrimSpace(path).empty()) return Fail("路径为空", ErrorCode::Invalid);
  std::string cleaned = pathrules::CleanedForm(path);
  if (!diskimagefolder::isFolder(cleaned)) return Fail(fmt::format("目录不存在：{}", cleaned), ErrorCode::NotFound);
  // The dialog's rule: only a DeveloperDiskImage folder may become a place images go.
  std::string chosen = MV_TRY(diskimagefolder::diskImageFolderFor(cleaned));
  parts_->settings.RememberDiskImageFolder(chosen);
  return {};
}

}  // namespace mv
