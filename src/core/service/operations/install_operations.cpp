// The installation operations, through the service's Installation.
#include "core/install/root_input.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/installation.h"

namespace mv {

Result<InstallStepResult> DownloaderService::InstallComponent(const std::string& id) {
  return installation_->Install(id);
}

Result<std::vector<std::string>> DownloaderService::PreviewInstallPaths(const std::string& root,
                                                                        const std::vector<std::string>& ids) {
  // The same folder the root field's validation names, "~/" written out.
  return installation_->PreviewPaths(rootinput::CleanedRoot(root), ids);
}

}  // namespace mv
