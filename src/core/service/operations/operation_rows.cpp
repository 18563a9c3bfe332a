// Every operation the page and the hosts may call, one row each: name, lane, the member
// function it is bound to and, where the answer is more than the result's JSON, how it is
// written. A row's parameters give its arity; the long lane is for calls that can take minutes.
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/install_component.h"
#include "core/service/operation_table.h"

namespace mv {

namespace {

using nlohmann::json;

Result<json> manifestAnswer(const Result<std::shared_ptr<const manifest::Manifest>>& loaded) {
  if (!loaded) return std::unexpected(loaded.error());
  return json(**loaded);
}

// The catalogue record plus "ide_plugin", the plugin test's verdict: the page marks plugin
// rows by it instead of keeping its own copy of the rule.
Result<json> componentsAnswer(const Result<std::vector<manifest::Component>>& list) {
  if (!list) return std::unexpected(list.error());
  json out = json::array();
  for (const manifest::Component& component : *list) {
    json item = component;
    item["ide_plugin"] = componentrules::isIDEPlugin(component);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

void RegisterOperations(OperationTable& table) {
  // The application shell
  table.Bind<&DownloaderService::AppInfo>("AppInfo");
  table.Bind<&DownloaderService::GetLogDir>("GetLogDir");
  table.Bind<&DownloaderService::MinimizeWindow>("MinimizeWindow");
  table.Bind<&DownloaderService::ShowWindow>("ShowWindow");
  table.Bind<&DownloaderService::HideToTray>("HideToTray");
  table.Bind<&DownloaderService::QuitApp>("QuitApp");
  table.Bind<&DownloaderService::RequestClosePrompt>("RequestClosePrompt");

  // The catalogue
  table.Bind<&DownloaderService::DefaultManifestURL>("DefaultManifestURL");
  table.Bind<&DownloaderService::GetManifestSource>("GetManifestSource");
  table.Bind<&DownloaderService::LoadEmbeddedManifest>("LoadEmbeddedManifest", Lane::Long, manifestAnswer);
  table.Bind<&DownloaderService::LoadManifestFromFile>("LoadManifestFromFile", Lane::Long, manifestAnswer);
  table.Bind<&DownloaderService::LoadManifestFromURL>("LoadManifestFromURL", Lane::Long, manifestAnswer);
  table.Bind<&DownloaderService::LoadDefaultManifest>("LoadDefaultManifest", Lane::Long, manifestAnswer);
  table.Bind<&DownloaderService::GetManifest>("GetManifest", Lane::Quick, manifestAnswer);
  table.Bind<&DownloaderService::ListSuites>("ListSuites");  // [] when empty, never null
  table.Bind<&DownloaderService::ListComponents>("ListComponents", Lane::Quick, componentsAnswer);
  table.Bind<&DownloaderService::SelectManifestFile>("SelectManifestFile", Lane::Long);

  // The job rows
  table.Bind<&DownloaderService::GetJobStates>("GetJobStates");  // [] when empty, never null
  table.Bind<&DownloaderService::AllDownloadsFinishedOK>("AllDownloadsFinishedOK");

  // The install root
  table.Bind<&DownloaderService::DefaultInstallRoot>("DefaultInstallRoot");
  table.Bind<&DownloaderService::GetInstallRoot>("GetInstallRoot");
  table.Bind<&DownloaderService::SetInstallRoot>("SetInstallRoot");
  table.Bind<&DownloaderService::ValidateInstallRoot>("ValidateInstallRoot");
  table.Bind<&DownloaderService::SelectInstallDirectory>("SelectInstallDirectory", Lane::Long);

  // Downloads converted to zip
  table.Bind<&DownloaderService::SetConvertDownloadsToZip>("SetConvertDownloadsToZip");
  table.Bind<&DownloaderService::GetConvertDownloadsToZip>("GetConvertDownloadsToZip");

  // Installation
  table.Bind<&DownloaderService::PreviewInstallPaths>("PreviewInstallPaths", Lane::Long);
  // On failure the page reads only the error's text; the report stays with the service.
  table.Bind<&DownloaderService::InstallComponent>("InstallComponent", Lane::Long);

  // The download queue
  table.Bind<&DownloaderService::StartDownloads>("StartDownloads");
  table.Bind<&DownloaderService::PauseDownloads>("PauseDownloads");
  table.Bind<&DownloaderService::ResumeDownloads>("ResumeDownloads");
  table.Bind<&DownloaderService::SkipComponent>("SkipComponent");

  // Installed products
  table.Bind<&DownloaderService::ListLaunchableInstalled>("ListLaunchableInstalled");
  table.Bind<&DownloaderService::OpenComponentProgram>("OpenComponentProgram");
  table.Bind<&DownloaderService::OpenComponentFolder>("OpenComponentFolder");
  table.Bind<&DownloaderService::UpgradeProduct>("UpgradeProduct", Lane::Long);
  table.Bind<&DownloaderService::UninstallProduct>("UninstallProduct", Lane::Long);

  // DeveloperDiskImage folders
  table.Bind<&DownloaderService::LocateDeveloperDiskImageDirs>("LocateDeveloperDiskImageDirs", Lane::Long);
  table.Bind<&DownloaderService::SelectDeveloperDiskImageDirectory>("SelectDeveloperDiskImageDirectory", Lane::Long);
  table.Bind<&DownloaderService::RememberDeveloperDiskImageDir>("RememberDeveloperDiskImageDir", Lane::Long);

  // The desktop hand-over
  table.Bind<&DownloaderService::OpenURL>("OpenURL");
  table.Bind<&DownloaderService::OpenFolder>("OpenFolder");
  table.Bind<&DownloaderService::RevealPath>("RevealPath");
}

}  // namespace mv
