#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

using nlohmann::json;

void RegisterInstallRootOps(OperationTable& table) {
  table.Add("DefaultInstallRoot", 0,
            [](DownloaderService& svc, const json&) -> Result<json> { return svc.DefaultInstallRoot(); });
  table.Add("GetInstallRoot", 0,
            [](DownloaderService& svc, const json&) -> Result<json> { return svc.GetInstallRoot(); });
  table.Add("SetInstallRoot", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    std::string path = MV_TRY(ArgString(args, 0));
    return NullResult(svc.SetInstallRoot(path));
  });
  table.Add("ValidateInstallRoot", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    std::string path = MV_TRY(ArgString(args, 0));
    return svc.ValidateInstallRoot(path);
  });
  table.Add("SelectInstallDirectory", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    std::string start = MV_TRY(ArgString(args, 0));
    return MV_TRY(svc.SelectInstallDirectory(start));
  });
}

}  // namespace mv
