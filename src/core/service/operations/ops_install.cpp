#include "core/install/root_input.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/install_component.h"
#include "core/service/operation_table.h"

namespace mv {

void RegisterInstallOps(OperationTable& table) {
  table.Add("PreviewInstallPaths", 2, Lane::Long, [](DownloaderService& svc, const nlohmann::json& args) -> Result<nlohmann::json> {
    // The same folder the root field's validation names, "~/" written out.
    std::string root = rootinput::CleanedRoot(MV_TRY(ArgString(args, 0)));
    std::vector<std::string> ids = MV_TRY(ArgStrings(args, 1));
    std::vector<std::string> paths = MV_TRY(svc.PreviewInstallPaths(root, ids));
    return nlohmann::json(paths);
  });
  // On failure the page reads only the error's text; the report stays with the service.
  table.Add("InstallComponent", 1, Lane::Long, [](DownloaderService& svc, const nlohmann::json& args) -> Result<nlohmann::json> {
    std::string id = MV_TRY(ArgString(args, 0));
    InstallStepResult report = MV_TRY(svc.InstallComponent(id));
    return nlohmann::json(report);
  });
}

}  // namespace mv
