/*
 * Replaces legacy product ids by current ones wherever a manifest refers to components. Suite ids
 * are left alone.
 */
#include "core/catalog/manifest.h"
#include "core/catalog/product_ids.h"

namespace mv::productid {

namespace {
struct Rename {
  std::string_view legacy;
  std::string_view current;
};
// Ids of products renamed since catalogues were first published.
constexpr Rename kRenames[] = {{kPhoneLab, kAiStation}};
}  // namespace

// One lookup, not repeated on the result, so each legacy id must map straight to its final id.
std::string Canonical(std::string_view id) {
  for (const Rename& r : kRenames)
    if (r.legacy == id) return std::string(r.current);
  return std::string(id);
}

}  // namespace mv::productid

namespace mv::manifestdir {

void NormalizeProductIDs(manifest::Manifest* m) {
  if (!m) return;
  for (manifest::Component& c : m->Components) {
    // References must be renamed along with the component, since lookups compare ids exactly.
    c.ID = productid::Canonical(c.ID);
    for (std::string& dep : c.DependsOn) dep = productid::Canonical(dep);
  }
  for (manifest::Suite& s : m->Suites)
    for (std::string& id : s.ComponentIDs) id = productid::Canonical(id);
}

}  // namespace mv::manifestdir
