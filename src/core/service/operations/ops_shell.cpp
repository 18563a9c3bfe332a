#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

namespace {

using nlohmann::json;

// Adapts a void method without arguments to a row answering null.
template <void (DownloaderService::*Method)()>
Result<json> nullAnswer(DownloaderService& svc, const json&) {
  (svc.*Method)();
  return json(nullptr);
}

}  // namespace

void RegisterShellOps(OperationTable& table) {
  table.Add("AppInfo", 0, [](DownloaderService& svc, const json&) -> Result<json> { return json(svc.AppInfo()); });
  table.Add("GetLogDir", 0, [](DownloaderService& svc, const json&) -> Result<json> { return svc.GetLogDir(); });
  table.Add("MinimizeWindow", 0, nullAnswer<&DownloaderService::MinimizeWindow>);
  table.Add("ShowWindow", 0, nullAnswer<&DownloaderService::ShowWindow>);
  table.Add("HideToTray", 0, nullAnswer<&DownloaderService::HideToTray>);
  table.Add("QuitApp", 0, nullAnswer<&DownloaderService::QuitApp>);
  table.Add("RequestClosePrompt", 0, nullAnswer<&DownloaderService::RequestClosePrompt>);
}

}  // namespace mv
