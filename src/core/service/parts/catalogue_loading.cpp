#include "core/service/parts/catalogue_loading.h"

#include <chrono>

#include <fmt/format.h>

#include "base/text.h"
#include "core/catalog/catalogue_fetch.h"
#include "core/catalog/catalogue_trust.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/download/layout_package.h"
#include "core/log/applog.h"
#include "core/service/parts/accepted_time.h"
#include "core/service/parts/catalogue_store.h"
#include "platform/files.h"

namespace mv::catalogueloading {

namespace {

constexpr const char* kEmbeddedSource = "内置样例";
constexpr const char* kFallbackSource = "内置样例（远程加载失败）";

// The cap of the address loader: no catalogue comes near it.
constexpr size_t kMaxCatalogueFileBytes = manifest::FetchLimits{}.maxBodyBytes;
using manifest::kMaxSignatureBytes;
using manifest::kSignatureSuffix;

// Parses and stores a catalogue from a file or an address. When catalogues are verified,
// readSignature gives its ".minisig" text and the catalogue must pass the trust checks; its
// time is recorded only once it is stored.
template <typename ReadSignature>
Loaded storeVerified(CatalogueStore& store, const std::string& bytes, const std::string& source,
                     const std::string& layoutPackages, ReadSignature&& readSignature) {
  manifest::Manifest parsed = MV_TRY(manifest::Parse(bytes));
  const cataloguetrust::Policy trust = cataloguetrust::ProgramPolicy();
  if (!trust.Enabled()) return store.Store(std::move(parsed), source, layoutPackages);

  const std::string acceptedFile = acceptedtime::DefaultFile();
  auto lastAccepted = acceptedtime::ReadLastAccepted(acceptedFile);
  if (!lastAccepted)
    return Fail(Error::Wrap(cataloguetrust::kRefusedPrefix.data(), lastAccepted.error(), ErrorCode::Invalid));
  const cataloguetrust::Accepted accepted = MV_TRY(cataloguetrust::Check(
      bytes, parsed, readSignature(), trust,
      {.last = *lastAccepted, .recordFile = acceptedFile, .now = std::chrono::system_clock::now()}));
  Loaded stored = store.Store(std::move(parsed), source, layoutPackages);
  if (stored) {
    if (auto recorded = acceptedtime::RecordAccepted(acceptedFile, accepted); !recorded)
      applog::Errorf("record accepted catalogue time {}: {}", accepted.updatedAt, recorded.error().Message());
  }
  return stored;
}

}  // namespace

Loaded LoadEmbedded(CatalogueStore& store) {
  manifest::Manifest parsed = MV_TRY(manifest::Parse(store.Embedded()));
  return store.Store(std::move(parsed), kEmbeddedSource);
}

Loaded LoadFromFile(CatalogueStore& store, const std::string& path) {
  // Regular files only and a bounded read: a FIFO or /dev/zero must not pin a worker.
  auto bytes = platform::ReadWholeFile(path, kMaxCatalogueFileBytes);
  if (!bytes) return Fail(Error::Wrap("read manifest: ", bytes.error()));
  // Packages may come from an offline layout beside the file; never for an address.
  return storeVerified(store, *bytes, path, layoutpackage::PackagesFolderBeside(path),
                       [&] { return platform::ReadWholeFile(path + kSignatureSuffix, kMaxSignatureBytes); });
}

Loaded LoadFromURL(CatalogueStore& store, const std::string& address) {
  std::string url = text::TrimSpace(address);
  if (url.empty()) url = manifest::DefaultCatalogueURL();
  std::string bytes = MV_TRY(manifest::FetchCatalogue(url));
  return storeVerified(store, bytes, url, "", [&] {
    return manifest::FetchCatalogue(manifest::SignatureAddress(url), manifest::FetchLimits{.maxBodyBytes = kMaxSignatureBytes});
  });
}

Loaded LoadDefault(CatalogueStore& store) {
  const std::string url = manifest::DefaultCatalogueURL();
  auto remote = LoadFromURL(store, url);
  if (remote) return remote;
  applog::Errorf("remote manifest {}: {}; fallback embedded", url, remote.error().Message());

  // Parsed here rather than through LoadEmbedded so that the catalogue and its fallback
  // label are stored in one step.
  auto parsed = manifest::Parse(store.Embedded());
  if (!parsed)
    return Fail(Error::WithCause(fmt::format("远程 Manifest 失败（{}），内置样例也失败：{}", remote.error().Message(),
                                             parsed.error().Message()),
                                 parsed.error()));
  return store.Store(std::move(*parsed), kFallbackSource);
}

}  // namespace mv::catalogueloading
