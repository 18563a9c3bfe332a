#include "core/service/downloader_service.h"

#include "core/service/operation_table.h"
#include "platform/desktop_handover.h"

namespace mv {

DownloaderService::DownloaderService(std::string embeddedCatalogue)
    : catalogue_(std::move(embeddedCatalogue)),
      jobs_([this](const JobState& job) { emitJob(job); }),
      ops_(std::make_unique<OperationTable>()) {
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
  desktop_ = platform::MakeDesktopHandover();
}

DownloaderService::~DownloaderService() { run_.Stop(); }  // the run uses this record

void DownloaderService::attachRuntime(std::shared_ptr<platform::ShellApp> shellApp,
                                      std::shared_ptr<platform::ShellTray> tray,
                                      std::shared_ptr<platform::ShellWindow> mainWindow,
                                      std::shared_ptr<std::atomic<bool>> quitFlag) {
  app_ = std::move(shellApp);
  systemTray_ = std::move(tray);
  window_ = std::move(mainWindow);
  allowQuit_ = std::move(quitFlag);
}

void DownloaderService::SetDesktopHandover(std::shared_ptr<platform::DesktopHandover> handover) {
  desktop_ = std::move(handover);
}

void DownloaderService::emitJob(const JobState& job) {
  if (app_) app_->Emit("dl:progress", nlohmann::json(job));
}

Result<nlohmann::json> DownloaderService::Call(std::string_view name, const nlohmann::json& args) {
  return ops_->Call(*this, name, args);
}

std::vector<std::string> DownloaderService::OperationNames() const { return ops_->Names(); }

Lane DownloaderService::LaneOf(std::string_view name) const { return ops_->LaneOf(name); }

}  // namespace mv
