#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterArchiveOps(OperationTable& table) {
  table.Add("SetConvertDownloadsToZip", 1,
            [](DownloaderService& svc, const nlohmann::json& args) -> Result<nlohmann::json> {
              bool on = MV_TRY(ArgBool(args, 0));
              svc.SetConvertDownloadsToZip(on);
              return nlohmann::json(nullptr);
            });
  table.Add("GetConvertDownloadsToZip", 0,
            [](DownloaderService& svc, const nlohmann::json&) -> Result<nlohmann::json> {
              return svc.GetConvertDownloadsToZip();
            });
}

}  // namespace mv
