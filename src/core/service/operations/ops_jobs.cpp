/*
 * Registers the two operations that report on download jobs: their states and whether all finished
 * well.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterJobOps(OperationTable& table) {
  table.Bind<&DownloaderService::GetJobStates>("GetJobStates");  // [] when empty, never null
  table.Bind<&DownloaderService::AllDownloadsFinishedOK>("AllDownloadsFinishedOK");
}

}  // namespace mv
