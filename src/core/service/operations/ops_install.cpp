#include "core/service/downloader_service.h"
#include "core/service/installation/install_component.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterInstallOps(OperationTable& table) {
  table.Bind<&DownloaderService::PreviewInstallPaths>("PreviewInstallPaths", Lane::Long);
  // On failure the page reads only the error's text; the report stays with the service.
  table.Bind<&DownloaderService::InstallComponent>("InstallComponent", Lane::Long);
}

}  // namespace mv
