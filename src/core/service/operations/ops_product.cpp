#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

using nlohmann::json;

void RegisterProductOps(OperationTable& table) {
  table.Add("ListLaunchableInstalled", 0, [](DownloaderService& svc, const json&) -> Result<json> {
    return json(MV_TRY(svc.ListLaunchableInstalled()));
  });
  table.Add("OpenComponentProgram", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.OpenComponentProgram(MV_TRY(ArgString(args, 0))));
  });
  table.Add("OpenComponentFolder", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.OpenComponentFolder(MV_TRY(ArgString(args, 0))));
  });
  table.Add("UpgradeProduct", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.UpgradeProduct(MV_TRY(ArgString(args, 0))));
  });
  table.Add("UninstallProduct", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.UninstallProduct(MV_TRY(ArgString(args, 0))));
  });
}

}  // namespace mv
