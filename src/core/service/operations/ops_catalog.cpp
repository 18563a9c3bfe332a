/*
 * Registers the catalogue operations: finding, loading and reading the manifest and listing its
 * suites and components. Two local writers shape the answers that need more than plain JSON
 * conversion. The loaders and the file dialog take the long lane, while reads of what is already
 * loaded stay quick.
 */
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

namespace {

using nlohmann::json;

Result<json> manifestAnswer(const Result<std::shared_ptr<const manifest::Manifest>>& loaded) {
  if (!loaded) return std::unexpected(loaded.error());
  // One dereference opens the Result and the other the shared pointer, so the manifest itself is
  // written out.
  return json(**loaded);
}

// The catalogue record plus "ide_plugin", the plugin test's verdict: the page marks plugin
// rows by it instead of keeping its own copy of the rule.
Result<json> componentsAnswer(const Result<std::vector<manifest::Component>>& list) {
  if (!list) return std::unexpected(list.error());
  // Created as an array, so an empty list is written as [] and not as null.
  json out = json::array();
  for (const manifest::Component& component : *list) {
    // The extra key goes into this JSON copy; the catalogue's component is left unchanged.
    json item = component;
    item["ide_plugin"] = componentrules::isIDEPlugin(component);
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace

void RegisterCatalogOps(OperationTable& table) {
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
}

}  // namespace mv
