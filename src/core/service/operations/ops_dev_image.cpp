#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

using nlohmann::json;

void RegisterDevImageOps(OperationTable& table) {
  table.Add("LocateDeveloperDiskImageDirs", 0, [](DownloaderService& svc, const json&) -> Result<json> {
    return json(MV_TRY(svc.LocateDeveloperDiskImageDirs()));
  });
  table.Add("SelectDeveloperDiskImageDirectory", 0, [](DownloaderService& svc, const json&) -> Result<json> {
    return json(MV_TRY(svc.SelectDeveloperDiskImageDirectory()));
  });
  table.Add("RememberDeveloperDiskImageDir", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.RememberDeveloperDiskImageDir(MV_TRY(ArgString(args, 0))));
  });
}

}  // namespace mv
