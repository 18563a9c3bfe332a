/*
 * Registers the application shell's operations: application information, the log folder, the
 * window and tray controls, quitting and the close prompt. Callers use these exact strings, so
 * renaming one breaks its callers.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterShellOps(OperationTable& table) {
  table.Bind<&DownloaderService::AppInfo>("AppInfo");
  table.Bind<&DownloaderService::GetLogDir>("GetLogDir");
  table.Bind<&DownloaderService::MinimizeWindow>("MinimizeWindow");
  table.Bind<&DownloaderService::ShowWindow>("ShowWindow");
  table.Bind<&DownloaderService::HideToTray>("HideToTray");
  table.Bind<&DownloaderService::QuitApp>("QuitApp");
  table.Bind<&DownloaderService::RequestClosePrompt>("RequestClosePrompt");
}

}  // namespace mv
