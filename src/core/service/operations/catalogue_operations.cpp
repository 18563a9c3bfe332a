// The catalogue operations: loads through catalogue_loading, reads of the store, the file
// dialog.
#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/service/parts/catalogue_loading.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"

namespace mv {
namespace {

using Loaded = Result<std::shared_ptr<const manifest::Manifest>>;

// A catalogue newly in place may name a product that a cut-off patch upgrade left beside its
// folder: it is made whole before anything lists it.
Loaded recoveringSwaps(Installation& installation, Loaded loaded) {
  // Runs on success alone: a failed load goes back with its error and no product folder is
  // touched. The recovery returns nothing, so a swap it could not repair does not turn a good load
  // into a failed one.
  if (loaded) installation.RecoverCutOffPatchSwaps();
  return loaded;
}

}  // namespace

std::string DownloaderService::DefaultManifestURL() const { return manifest::DefaultCatalogueURL(); }

std::string DownloaderService::GetManifestSource() const { return parts_->catalogue.Source(); }

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadEmbeddedManifest() {
  // The load is an argument, so it has finished before recoveringSwaps looks at its result. The
  // loads from file, address and default follow the same order.
  return recoveringSwaps(*installation_, catalogueloading::LoadEmbedded(parts_->catalogue));
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadManifestFromFile(const std::string& path) {
  return recoveringSwaps(*installation_, catalogueloading::LoadFromFile(parts_->catalogue, path));
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadManifestFromURL(const std::string& address) {
  return recoveringSwaps(*installation_, catalogueloading::LoadFromURL(parts_->catalogue, address));
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadDefaultManifest() {
  return recoveringSwaps(*installation_, catalogueloading::LoadDefault(parts_->catalogue));
}

// Reads the current catalogue without starting a swap recovery; an error from CurrentCatalogue
// goes to the caller as it is.
Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::GetManifest() {
  return parts_->CurrentCatalogue();
}

Result<std::vector<manifest::Suite>> DownloaderService::ListSuites() {
  auto catalogue = MV_TRY(parts_->CurrentCatalogue());
  // Copies the list out of the shared, const catalogue, so the caller may change its own list
  // freely.
  return catalogue->Suites;
}

Result<std::vector<manifest::Component>> DownloaderService::ListComponents() {
  auto catalogue = MV_TRY(parts_->CurrentCatalogue());
  return catalogue->FilterWindows();
}

// Picks a path and loads nothing; the catalogue stays as it is until LoadManifestFromFile is
// called.
Result<std::string> DownloaderService::SelectManifestFile() {
  if (!parts_->shell.app) return Fail("应用未就绪", ErrorCode::NotReady);
  platform::OpenFileOptions options;
  options.title = "选择 Manifest 文件";
  options.filters.push_back({"Manifest JSON", "*.json"});
  std::string chosen = MV_TRY(parts_->shell.app->OpenFileDialog(options));
  chosen = text::TrimSpace(chosen);
  // A blank choice is a success with an empty string, not an error: "  " trims to "" and returns
  // before Clean. The caller must test for it before loading.
  if (chosen.empty()) return std::string();
  return pathrules::Clean(chosen);
}

}  // namespace mv
