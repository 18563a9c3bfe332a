#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterJobOps(OperationTable& table) {
  table.Add("GetJobStates", 0, [](DownloaderService& svc, const nlohmann::json&) -> Result<nlohmann::json> {
    // An empty table answers [], never null.
    nlohmann::json out = nlohmann::json::array();
    for (const JobState& s : svc.GetJobStates()) out.push_back(s);
    return out;
  });
  table.Add("AllDownloadsFinishedOK", 0, [](DownloaderService& svc, const nlohmann::json&) -> Result<nlohmann::json> {
    return svc.AllDownloadsFinishedOK();
  });
}

}  // namespace mv
