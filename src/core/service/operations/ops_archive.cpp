/*
 * Registers the setter and the getter of the zip conversion setting as operations under their
 * member names.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterArchiveOps(OperationTable& table) {
  table.Bind<&DownloaderService::SetConvertDownloadsToZip>("SetConvertDownloadsToZip");
  table.Bind<&DownloaderService::GetConvertDownloadsToZip>("GetConvertDownloadsToZip");
}

}  // namespace mv
