#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterDownloadOps(OperationTable& table) {
  table.Add("StartDownloads", 1, [](DownloaderService& svc, const nlohmann::json& args) -> Result<nlohmann::json> {
    std::vector<std::string> ids = MV_TRY(ArgStrings(args, 0));
    return NullResult(svc.StartDownloads(ids));
  });
  table.Add("PauseDownloads", 0, [](DownloaderService& svc, const nlohmann::json&) -> Result<nlohmann::json> {
    svc.PauseDownloads();
    return NullResult({});
  });
  table.Add("ResumeDownloads", 0, [](DownloaderService& svc, const nlohmann::json&) -> Result<nlohmann::json> {
    return NullResult(svc.ResumeDownloads());
  });
  table.Add("SkipComponent", 1, [](DownloaderService& svc, const nlohmann::json& args) -> Result<nlohmann::json> {
    std::string id = MV_TRY(ArgString(args, 0));
    svc.SkipComponent(id);
    return NullResult({});
  });
}

}  // namespace mv
