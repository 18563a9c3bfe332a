#pragma once
// Loading the catalogue into the store from each of its sources. Every load that succeeds
// replaces the stored catalogue and then its source; a failed one changes neither. Results
// are shared snapshots: they stay valid after later loads.
#include <memory>
#include <string>

#include "base/error.h"

namespace mv::manifest {
struct Manifest;
}

namespace mv {
class CatalogueStore;
}

namespace mv::catalogueloading {

using Loaded = Result<std::shared_ptr<const manifest::Manifest>>;

Loaded LoadEmbedded(CatalogueStore& store);
//! A regular file only, read with a bound.
Loaded LoadFromFile(CatalogueStore& store, const std::string& path);
//! A blank address means the default one.
Loaded LoadFromURL(CatalogueStore& store, const std::string& address);
//! The default address, else the built-in catalogue labelled as the fallback.
Loaded LoadDefault(CatalogueStore& store);

}  // namespace mv::catalogueloading
