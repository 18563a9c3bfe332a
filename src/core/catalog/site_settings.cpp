/*
 * Builds default addresses from the site build setting.
 */
#include "core/catalog/site_settings.h"

#include "base/build_settings.h"

namespace mv::manifest {

namespace {
std::string siteBase() {
  // Trailing slashes are dropped, so "site//" gives "site/manifest.json" without a doubled slash.
  std::string site = build::kSiteURL;
  while (!site.empty() && site.back() == '/') site.pop_back();
  return site;
}
}  // namespace

std::string DefaultCatalogueURL() { return siteBase() + "/manifest.json"; }
std::string DefaultDocsBase() { return siteBase() + "/docs"; }

}  // namespace mv::manifest
