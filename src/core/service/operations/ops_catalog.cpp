#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/service/downloader_service.h"
#include "core/service/operation_table.h"

namespace mv {

namespace {

using nlohmann::json;

Result<json> manifestAnswer(const Result<std::shared_ptr<const manifest::Manifest>>& loaded) {
  if (!loaded) return std::unexpected(loaded.error());
  return json(**loaded);
}

// Lists answer [] when empty, never null.
template <typename T>
Result<json> listAnswer(const Result<std::vector<T>>& list) {
  if (!list) return std::unexpected(list.error());
  json out = json::array();
  for (const T& item : *list) out.push_back(item);
  return out;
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

void RegisterCatalogOps(OperationTable& table) {
  table.Add("DefaultManifestURL", 0,
            [](DownloaderService& svc, const json&) -> Result<json> { return svc.DefaultManifestURL(); });
  table.Add("GetManifestSource", 0,
            [](DownloaderService& svc, const json&) -> Result<json> { return svc.GetManifestSource(); });
  table.Add("LoadEmbeddedManifest", 0,
            [](DownloaderService& svc, const json&) { return manifestAnswer(svc.LoadEmbeddedManifest()); });
  table.Add("LoadManifestFromFile", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    std::string path = MV_TRY(ArgString(args, 0));
    return manifestAnswer(svc.LoadManifestFromFile(path));
  });
  table.Add("LoadManifestFromURL", 1, [](DownloaderService& svc, const json& args) -> Result<json> {
    std::string address = MV_TRY(ArgString(args, 0));
    return manifestAnswer(svc.LoadManifestFromURL(address));
  });
  table.Add("LoadDefaultManifest", 0,
            [](DownloaderService& svc, const json&) { return manifestAnswer(svc.LoadDefaultManifest()); });
  table.Add("GetManifest", 0, [](DownloaderService& svc, const json&) { return manifestAnswer(svc.GetManifest()); });
  table.Add("ListSuites", 0, [](DownloaderService& svc, const json&) { return listAnswer(svc.ListSuites()); });
  table.Add("ListComponents", 0,
            [](DownloaderService& svc, const json&) { return componentsAnswer(svc.ListComponents()); });
  table.Add("SelectManifestFile", 0, [](DownloaderService& svc, const json&) -> Result<json> {
    std::string path = MV_TRY(svc.SelectManifestFile());
    return path;
  });
}

}  // namespace mv
