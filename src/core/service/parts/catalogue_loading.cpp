#include "core/service/parts/catalogue_loading.h"

#include <fmt/format.h>

#include "base/text.h"
#include "core/catalog/catalogue_fetch.h"
#include "core/catalog/manifest.h"
#include "core/catalog/site_settings.h"
#include "core/log/applog.h"
#include "core/service/parts/catalogue_store.h"
#include "platform/files.h"

namespace mv::catalogueloading {

namespace {

constexpr const char* kEmbeddedSource = "内置样例";
constexpr const char* kFallbackSource = "内置样例（远程加载失败）";

// The cap of the address loader: no catalogue comes near it.
constexpr size_t kMaxCatalogueFileBytes = manifest::FetchLimits{}.maxBodyBytes;

}  // namespace

Loaded LoadEmbedded(CatalogueStore& store) {
  manifest::Manifest parsed = MV_TRY(manifest::Parse(store.Embedded()));
  return store.Store(std::move(parsed), kEmbeddedSource);
}

Loaded LoadFromFile(CatalogueStore& store, const std::string& path) {
  // Regular files only and a bounded read: a FIFO or /dev/zero must not pin a worker.
  auto bytes = platform::ReadWholeFile(path, kMaxCatalogueFileBytes);
  if (!bytes) return Fail(Error::Wrap("read manifest: ", bytes.error()));
  manifest::Manifest parsed = MV_TRY(manifest::Parse(*bytes));
  return store.Store(std::move(parsed), path);
}

Loaded LoadFromURL(CatalogueStore& store, const std::string& address) {
  std::string url = text::TrimSpace(address);
  if (url.empty()) url = manifest::DefaultCatalogueURL();
  std::string bytes = MV_TRY(manifest::FetchCatalogue(url));
  manifest::Manifest parsed = MV_TRY(manifest::Parse(bytes));
  return store.Store(std::move(parsed), url);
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
