/*
 * Registers the operations that read, check, store and pick the install root. Only the folder
 * dialog asks for the long lane, because it stays open until the user answers.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterInstallRootOps(OperationTable& table) {
  table.Bind<&DownloaderService::DefaultInstallRoot>("DefaultInstallRoot");
  table.Bind<&DownloaderService::GetInstallRoot>("GetInstallRoot");
  table.Bind<&DownloaderService::SetInstallRoot>("SetInstallRoot");
  table.Bind<&DownloaderService::ValidateInstallRoot>("ValidateInstallRoot");
  table.Bind<&DownloaderService::SelectInstallDirectory>("SelectInstallDirectory", Lane::Long);
}

}  // namespace mv
