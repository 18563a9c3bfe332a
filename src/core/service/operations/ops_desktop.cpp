/*
 * Registers the operations that open a URL, open a folder and reveal a path on the desktop.
 */
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterDesktopOps(OperationTable& table) {
  table.Bind<&DownloaderService::OpenURL>("OpenURL");
  table.Bind<&DownloaderService::OpenFolder>("OpenFolder");
  table.Bind<&DownloaderService::RevealPath>("RevealPath");
}

}  // namespace mv
