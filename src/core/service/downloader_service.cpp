#include "core/service/downloader_service.h"

#include "core/service/operation_table.h"
#include "platform/desktop_handover.h"

namespace mv {

DownloaderService::DownloaderService(std::string embeddedCatalogue)
    : embedded(std::move(embeddedCatalogue)), ops_(std::make_unique<OperationTable>()) {
  RegisterShellOps(*ops_);
  RegisterCatalogOps(*ops_);
  RegisterJobOps(*ops_);
  RegisterInstallRootOps(*ops_);
  RegisterArchiveOps(*ops_);
  RegisterInstallOps(*ops_);
  RegisterDownloadOps(*ops_);
  RegisterProductOps(*ops_);
  RegisterDevImageOps(*ops_);
  RegisterDesktopOps(*ops_);
  desktop = platform::MakeDesktopHandover();
}

DownloaderService::~DownloaderService() { stopDownloadTask(); }  // the run uses this record

void DownloaderService::attachRuntime(std::shared_ptr<platform::ShellApp> shellApp,
                                      std::shared_ptr<platform::ShellTray> tray,
                                      std::shared_ptr<platform::ShellWindow> mainWindow,
                                      std::shared_ptr<std::atomic<bool>> quitFlag) {
  app = std::move(shellApp);
  systemTray = std::move(tray);
  window = std::move(mainWindow);
  allowQuit = std::move(quitFlag);
}

Result<nlohmann::json> DownloaderService::Call(std::string_view name, const nlohmann::json& args) {
  return ops_->Call(*this, name, args);
}

std::vector<std::string> DownloaderService::OperationNames() const { return ops_->Names(); }

}  // namespace mv
