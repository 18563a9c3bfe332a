/*
 * Registers the operations on installed products: listing, opening, upgrading and uninstalling.
 * The last two take the long lane; an uninstall, for one, removes a whole folder tree.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterProductOps(OperationTable& table) {
  table.Bind<&DownloaderService::ListLaunchableInstalled>("ListLaunchableInstalled");
  table.Bind<&DownloaderService::OpenComponentProgram>("OpenComponentProgram");
  table.Bind<&DownloaderService::OpenComponentFolder>("OpenComponentFolder");
  table.Bind<&DownloaderService::UpgradeProduct>("UpgradeProduct", Lane::Long);
  table.Bind<&DownloaderService::UninstallProduct>("UninstallProduct", Lane::Long);
}

}  // namespace mv
