/*
 * Registers the DeveloperDiskImage folder operations, all on the long lane, as they scan folders,
 * wait for a dialog or check a path on disk.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterDevImageOps(OperationTable& table) {
  table.Bind<&DownloaderService::LocateDeveloperDiskImageDirs>("LocateDeveloperDiskImageDirs", Lane::Long);
  table.Bind<&DownloaderService::SelectDeveloperDiskImageDirectory>("SelectDeveloperDiskImageDirectory", Lane::Long);
  table.Bind<&DownloaderService::RememberDeveloperDiskImageDir>("RememberDeveloperDiskImageDir", Lane::Long);
}

}  // namespace mv
