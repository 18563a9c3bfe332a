// Planning of a download run: the package file in the cache and the target folder of each
// selected component.
#include <algorithm>
#include <limits>

#include "core/archive/package_kind.h"
#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/archive/free_space.h"
#include "core/catalog/manifest.h"
#include "core/download/demozip.h"
#include "core/devimage/console_homes.h"
#include "core/install/idea_home.h"
#include "core/service/installation/installation.h"
#include "core/service/queue/download_plan.h"
#include "platform/files.h"
#include "core/catalog/product_ids.h"

namespace mv::downloadqueue {

namespace {

std::string planTarget(Installation& installation, const manifest::Manifest& catalogue, const std::string& root,
                       const manifest::Component& component) {
  if (componentrules::isIDEPlugin(component)) {
    if (auto pluginsRoot = installation.resolvePluginPluginsRoot(&catalogue, component)) return *pluginsRoot;
    return ideahome::previewIDEAUserPluginsPath(root, &catalogue);
  }
  if (component.ID == productid::kIosDiskImage) {
    if (auto dirs = installation.developerDiskImageDirs(&catalogue); dirs && !dirs->empty()) return dirs->front();
    if (auto preview = diskimagefolder::previewDeveloperDiskImagePaths(root, &catalogue); !preview.empty())
      return preview.front();
  }
  return componentrules::targetFolder(root, component);
}

// The catalogue is outside input: a separator in an id or a version must not move the
// package file out of the cache folder.
std::string packageFileName(const std::string& id, const manifest::Component& component) {
  std::string name = id + "-" + component.Version + archives::PackageExtFromURL(component.URL);
  for (char& c : name)
    if (c == '/' || c == '\\' || c == '\0') c = '_';
  return name;
}

}  // namespace

std::string cacheDir(const std::string& root) { return pathrules::Join({root, "Downloader", "cache"}); }

int64_t spaceNeeded(const std::vector<planned>& plan, bool convertToZip) {
  // Sizes come from the catalogue: the sum saturates rather than wrapping round to a small or
  // negative need that any disk would pass.
  auto add = [](int64_t sum, int64_t more) {
    return more > std::numeric_limits<int64_t>::max() - sum ? std::numeric_limits<int64_t>::max() : sum + more;
  };
  int64_t needed = archives::kDownloadMargin;
  for (const planned& p : plan) {
    if (p.total <= 0 || demozip::IsPlaceholderURL(p.url)) continue;
    auto onDisk = platform::InspectEntry(p.zipPath, platform::LinkAtPath::Follow);
    const int64_t kept = onDisk && onDisk->kind == platform::PathKind::File ? onDisk->size : 0;
    needed = add(needed, std::max<int64_t>(0, p.total - kept));
    if (convertToZip && archives::IsConvertibleExt(archives::PackageExt(p.zipPath)))
      needed = add(add(needed, p.total), p.total);
  }
  return needed;
}

std::vector<planned> planRun(Installation& installation, const manifest::Manifest& catalogue, const std::string& root,
                             const std::vector<std::string>& ids) {
  const std::string cache = cacheDir(root);
  // Folder by folder below the root, replacing a planted link; the fetch reports a cache
  // folder it cannot use.
  (void)platform::OpenFolderBeneath(root, "Downloader/cache", platform::MissingFolders::Create);

  std::vector<planned> plan;
  for (const std::string& id : ids) {
    const manifest::Component* component = catalogue.ComponentByID(id);
    if (!component) continue;
    planned p;
    p.id = id;
    p.name = component->Name;
    p.version = component->Version;
    p.zipPath = pathrules::Join(cache, packageFileName(id, *component));
    p.target = planTarget(installation, catalogue, root, *component);
    p.total = component->Size;
    p.url = component->URL;
    plan.push_back(std::move(p));
  }
  return plan;
}

}  // namespace mv::downloadqueue
