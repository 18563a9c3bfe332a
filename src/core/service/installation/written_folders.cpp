// The folders a component's installation or removal writes in, for the claims that keep two
// operations of this process out of each other's folders.
#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/devimage/onesetup_cache.h"
#include "core/install/plugin_extract.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"
#include "core/catalog/product_ids.h"

namespace mv {

std::vector<std::string> Installation::FoldersWrittenBy(const manifest::Manifest& catalogue,
                                                        const manifest::Component& component) {
  const std::string root = parts_.Root();
  std::vector<std::string> folders;
  if (componentrules::isIDEPlugin(component)) {
    if (auto pluginsRoot = resolvePluginPluginsRoot(&catalogue, component)) {
      const std::string_view name = pluginextract::pluginFolderName(text::TrimSpace(component.ID));
      folders.push_back(name.empty() ? *pluginsRoot : pathrules::Join(*pluginsRoot, name));
    }
    return folders;
  }
  if (text::TrimSpace(root).empty()) return folders;
  folders.push_back(componentrules::targetFolder(root, component));
  // The disk image and the signed IPA package write inside the iOS consoles' folders: their
  // DeveloperDiskImage folders (and any remembered elsewhere) and one-setup caches.
  if (component.ID == productid::kIosDiskImage || component.ID == productid::kOfflineSignedIpa) {
    for (const diskimagefolder::ConsoleRow& row : diskimagefolder::kConsoleTable)
      folders.push_back(diskimagefolder::consoleFolder(row, root, &catalogue));
    if (component.ID == productid::kIosDiskImage)
      if (auto dirs = developerDiskImageDirs(&catalogue))
        folders.insert(folders.end(), dirs->begin(), dirs->end());
  }
  return folders;
}

Result<std::vector<std::string>> Installation::FoldersWrittenBy(const std::string& id) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  const manifest::Component* component = catalogue->ComponentByID(id);
  if (!component) return std::vector<std::string>{};
  return FoldersWrittenBy(*catalogue, *component);
}

}  // namespace mv
