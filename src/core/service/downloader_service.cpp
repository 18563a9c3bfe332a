/*
 * Builds the service's parts and forwards calls by name to the operation table. The table receives
 * the service itself with each call, so one table entry can reach any public operation.
 */
#include "core/service/downloader_service.h"

#include "core/service/installation/installation.h"
#include "core/service/operation_table.h"
#include "core/service/queue/download_queue.h"
#include "core/service/parts/service_parts.h"

namespace mv {

// Installation and queue keep to parts built before them. Members are initialised in the order the
// class declares them, not the order written here, so the declarations must keep parts_ first and
// queue_ after installation_.
DownloaderService::DownloaderService(std::string embeddedCatalogue)
    : parts_(std::make_unique<ServiceParts>(std::move(embeddedCatalogue))),
      installation_(std::make_unique<Installation>(*parts_)),
      queue_(std::make_unique<DownloadQueue>(*parts_, *installation_)),
      ops_(std::make_unique<OperationTable>()) {
  RegisterOperations(*ops_);
}

DownloaderService::~DownloaderService() = default;

void DownloaderService::attachRuntime(std::shared_ptr<platform::ShellApp> app, std::shared_ptr<platform::ShellTray> tray,
                                      std::shared_ptr<platform::ShellWindow> window,
                                      std::shared_ptr<std::atomic<bool>> allowQuit) {
  parts_->shell = {std::move(app), std::move(tray), std::move(window), std::move(allowQuit)};
}

Result<nlohmann::json> DownloaderService::Call(std::string_view name, const nlohmann::json& args) {
  return ops_->Call(*this, name, args);
}

std::vector<std::string> DownloaderService::OperationNames() const { return ops_->Names(); }

Lane DownloaderService::LaneOf(std::string_view name) const { return ops_->LaneOf(name); }

}  // namespace mv
