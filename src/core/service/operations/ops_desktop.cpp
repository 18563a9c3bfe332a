#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

using nlohmann::json;

void RegisterDesktopOps(OperationTable& table) {
  table.Add("OpenURL", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.OpenURL(MV_TRY(ArgString(args, 0))));
  });
  table.Add("OpenFolder", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.OpenFolder(MV_TRY(ArgString(args, 0))));
  });
  table.Add("RevealPath", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    return NullResult(svc.RevealPath(MV_TRY(ArgString(args, 0))));
  });
}

}  // namespace mv
