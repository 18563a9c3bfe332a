/*
 * Registers the download queue's controls: start, pause, resume and skipping one component. None
 * of them asks for the long lane.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterDownloadOps(OperationTable& table) {
  table.Bind<&DownloaderService::StartDownloads>("StartDownloads");
  table.Bind<&DownloaderService::PauseDownloads>("PauseDownloads");
  table.Bind<&DownloaderService::ResumeDownloads>("ResumeDownloads");
  table.Bind<&DownloaderService::SkipComponent>("SkipComponent");
}

}  // namespace mv
