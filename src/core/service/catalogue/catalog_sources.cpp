/*
 * Loads the catalogue from the built-in sample, a file or an address, and stores it together with
 * a label telling where it came from. Each loader obtains the bytes, parses them and only then
 * stores, so a failed load does not replace the stored catalogue. The queries go through
 * currentManifest, which starts the default load when nothing is stored, so even a listing call
 * may have to wait for the network.
 */
#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/catalogue_fetch.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/log/applog.h"
#include "core/service/downloader_service.h"
#include "platform/files.h"

namespace mv {

namespace {

constexpr const char* kEmbeddedSource = "内置样例";
constexpr const char* kFallbackSource = "内置样例（远程加载失败）";

// The cap of the address loader: no catalogue comes near it.
constexpr size_t kMaxCatalogueFileBytes = manifest::FetchLimits{}.maxBodyBytes;

}  // namespace

std::string DownloaderService::DefaultManifestURL() const { return manifest::DefaultCatalogueURL(); }

std::string DownloaderService::GetManifestSource() const { return catalogue_.Source(); }

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadEmbeddedManifest() {
  manifest::Manifest parsed = MV_TRY(manifest::Parse(catalogue_.Embedded()));
  return catalogue_.Store(std::move(parsed), kEmbeddedSource);
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadManifestFromFile(const std::string& path) {
  // Regular files only and a bounded read: a FIFO or /dev/zero must not pin a worker.
  auto bytes = platform::ReadWholeFile(path, kMaxCatalogueFileBytes);
  if (!bytes) return Fail(Error::Wrap("read manifest: ", bytes.error()));
  manifest::Manifest parsed = MV_TRY(manifest::Parse(*bytes));
  return catalogue_.Store(std::move(parsed), path);
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadManifestFromURL(const std::string& address) {
  std::string url = text::TrimSpace(address);
  // A blank address means the default one. The label stored below is the address really used, so
  // blank input is recorded as the default address and not as blank.
  if (url.empty()) url = DefaultManifestURL();
  std::string bytes = MV_TRY(manifest::FetchCatalogue(url));
  manifest::Manifest parsed = MV_TRY(manifest::Parse(bytes));
  return catalogue_.Store(std::move(parsed), url);
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::LoadDefaultManifest() {
  std::string url = DefaultManifestURL();
  // Success has already been stored under its address by the call. Every failure leads on to the
  // sample, whether the fetch failed or the fetched text could not be parsed.
  auto remote = LoadManifestFromURL(url);
  if (remote) return remote;
  // Logged here because a working fallback returns success, and the caller then never receives the
  // remote error.
  applog::Errorf("remote manifest {}: {}; fallback embedded", url, remote.error().Message());

  // Parsed here rather than through LoadEmbeddedManifest so that the catalogue and its
  // fallback label are stored in one step.
  auto parsed = manifest::Parse(catalogue_.Embedded());
  // With both sources failed, the message names both errors, while the attached cause is the
  // sample's.
  if (!parsed)
    return Fail(Error::WithCause(fmt::format("远程 Manifest 失败（{}），内置样例也失败：{}", remote.error().Message(),
                                        parsed.error().Message()),
                            parsed.error()));
  return catalogue_.Store(std::move(*parsed), kFallbackSource);
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::currentManifest() {
  // Whatever is already loaded is answered without another fetch, and that includes the sample
  // stored after a remote failure. Trying the remote again takes an explicit load.
  if (auto loaded = catalogue_.Current()) return loaded;
  return LoadDefaultManifest();
}

Result<std::shared_ptr<const manifest::Manifest>> DownloaderService::GetManifest() { return currentManifest(); }

Result<std::vector<manifest::Suite>> DownloaderService::ListSuites() {
  auto catalogue = MV_TRY(currentManifest());
  // The catalogue is shared and const, so the caller gets its own copy of the suites.
  return catalogue->Suites;
}

Result<std::vector<manifest::Component>> DownloaderService::ListComponents() {
  auto catalogue = MV_TRY(currentManifest());
  return catalogue->FilterWindows();
}

// Only picks a path; loading it is a separate call to LoadManifestFromFile.
Result<std::string> DownloaderService::SelectManifestFile() {
  if (!app_) return Fail("应用未就绪", ErrorCode::NotReady);
  platform::OpenFileOptions options;
  options.title = "选择 Manifest 文件";
  options.filters.push_back({"Manifest JSON", "*.json"});
  std::string chosen = MV_TRY(app_->OpenFileDialog(options));
  chosen = text::TrimSpace(chosen);
  // A blank choice is a success with an empty string, not an error, so callers must test for it
  // before loading.
  if (chosen.empty()) return std::string();
  return pathrules::Clean(chosen);
}

}  // namespace mv
