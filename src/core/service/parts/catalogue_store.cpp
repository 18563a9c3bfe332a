/*
 * Holds the current catalogue, its source label and its layout folder under one mutex. Store
 * prepares the new catalogue before taking the lock, then swaps all three together, so readers
 * wait only for the swap. The catalogue is const once shared, and a reader's pointer keeps an old
 * one alive after it is replaced.
 */
#include "core/service/parts/catalogue_store.h"

#include "core/catalog/manifest.h"

namespace mv {

CatalogueStore::CatalogueStore(std::string embedded) : embedded_(std::move(embedded)) {}

std::shared_ptr<const manifest::Manifest> CatalogueStore::Current() const {
  std::lock_guard lock(mu_);
  return current_;
}

std::string CatalogueStore::Source() const {
  std::lock_guard lock(mu_);
  return source_;
}

std::pair<std::shared_ptr<const manifest::Manifest>, std::string> CatalogueStore::Snapshot() const {
  std::lock_guard lock(mu_);
  return {current_, source_};
}

std::shared_ptr<const manifest::Manifest> CatalogueStore::Store(manifest::Manifest parsed, std::string source,
                                                                std::string layoutPackages) {
  // Must come before the catalogue is moved into a const object, which can no longer be rewritten.
  manifestdir::NormalizeProductIDs(&parsed);
  auto stored = std::make_shared<const manifest::Manifest>(std::move(parsed));
  std::lock_guard lock(mu_);
  current_ = stored;
  source_ = std::move(source);
  layoutPackages_ = std::move(layoutPackages);
  return stored;
}

// Pass a reference into the snapshot itself: a copied Component has another address and gets "".
std::string CatalogueStore::LayoutPackagesFor(const manifest::Component& component) const {
  std::lock_guard lock(mu_);
  if (!current_ || layoutPackages_.empty()) return {};
  // Compared by address: a record of an earlier catalogue, even an equal one, is not ours.
  for (const manifest::Component& c : current_->Components)
    if (&c == &component) return layoutPackages_;
  return {};
}

}  // namespace mv
