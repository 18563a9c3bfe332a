// The installation operations, through the service's Installation.
#include "core/install/root_input.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"

namespace mv {

Result<InstallStepResult> DownloaderService::InstallComponent(const std::string& id) {
  return installation_->Install(id);
}

DownloaderService::GuidedInstallEnd DownloaderService::InstallDownloaded(
    const std::function<bool()>& stop, const std::function<void(nlohmann::json row)>& onRow) {
  GuidedInstallEnd end;
  // The job list is in install order (dependencies first), as the page reads it.
  for (const JobState& job : parts_->jobs.States()) {
    if (job.Status != JobStatus::Done) continue;
    if (stop()) {
      end.stopped = true;
      break;
    }
    Result<InstallStepResult> installed = InstallComponent(job.ComponentID);
    nlohmann::json row = installed ? nlohmann::json(*installed)
                                   : nlohmann::json{{"ok", false}, {"message", installed.error().Message()}};
    row["name"] = job.Name.empty() ? job.ComponentID : job.Name;
    row["component_id"] = job.ComponentID;
    const bool ok = installed && installed->OK;
    if (!ok) end.failure = row.value("message", "").empty() ? "安装失败" : row.value("message", "");
    onRow(std::move(row));
    if (!ok) break;
  }
  return end;
}

Result<std::vector<std::string>> DownloaderService::PreviewInstallPaths(const std::string& root,
                                                                        const std::vector<std::string>& ids) {
  // The same folder the root field's validation names, "~/" written out.
  return installation_->PreviewPaths(rootinput::CleanedRoot(root), ids);
}

}  // namespace mv
