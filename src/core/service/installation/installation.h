#pragma once
// Installing downloaded components under the service's root, and the folders that depend on
// that root: a product's target folder, IDEA's home and plugin folder, the plugin stamp
// folder, the DeveloperDiskImage folders and the folders each component writes in.
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"

namespace mv::manifest {
struct Manifest;
struct Component;
struct Patch;
}  // namespace mv::manifest

namespace mv {

struct InstallStepResult;
struct ServiceParts;

class Installation {
 public:
  explicit Installation(ServiceParts& parts) : parts_(parts) {}
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  //! Installs a downloaded component under its own claim; a claimed id is refused with the
  //! claim's message, a root another process writes under with the lock's. On a failure
  //! after the report was started, the error comes back and, when failedReport is given,
  //! the report is stored there.
  Result<InstallStepResult> Install(const std::string& id, InstallStepResult* failedReport = nullptr);
  //! The same under a claim the caller holds (the download run's automatic installation). An
  //! exception from below never leaves it: the job goes to "error" with the reason, and an
  //! error returns.
  Result<InstallStepResult> InstallClaimed(const std::string& id, InstallStepResult* failedReport = nullptr);
  //! The catalogue's patch for the installed version of a plain unpacked product (not a
  //! plugin, not the disk image), when its stamp names one; null otherwise.
  const manifest::Patch* PatchFor(const manifest::Component& component) const;
  //! Upgrades the claimed product with the downloaded patch: the installed files it uses are
  //! checked, the new tree is built beside the product folder and swapped in. Fails before
  //! the swap with the product as it was (the caller then installs the full package). The
  //! caller marks the row installed once it has cleared what the upgrade left.
  Result<InstallStepResult> InstallPatchClaimed(const std::string& id, const std::string& patchFile);
  //! Brings back to one whole tree every product folder that a patch upgrade cut off by a kill
  //! left beside its product (see patchswap::Recover), for the products no one works on now:
  //! a kill between the swap's two renames leaves no product in place until then.
  void RecoverCutOffPatchSwaps();
  //! Where each component would go under root; a plugin's real folder when root is the
  //! stored one.
  Result<std::vector<std::string>> PreviewPaths(const std::string& root, const std::vector<std::string>& ids);
  //! A plugin needs IDEA: installed by this run, skipped, or found under the root.
  Result<void> ensureIdeaInstalledBeforePlugin(const manifest::Manifest* catalogue);

  //! The folders installing or removing the component writes in, for its claim: its target
  //! folder or a plugin's own folder and, for the disk image and the signed IPA package, the
  //! iOS consoles' folders and the DeveloperDiskImage folders.
  std::vector<std::string> FoldersWrittenBy(const manifest::Manifest& catalogue, const manifest::Component& component);
  //! The same over the current catalogue; an id it does not hold writes nowhere.
  Result<std::vector<std::string>> FoldersWrittenBy(const std::string& id);

  //! The component's own folder under the stored root (`componentrules::ownFolder`): "" when
  //! the root or its target_dir is blank. A plugin's stamp lives there too.
  std::string productTargetDir(const manifest::Component* component) const;
  // IDEA and plugin folders under the stored root (see core/install/idea_home.h,
  // plugin_extract.h).
  Result<std::string> ideaHomeUnder(const manifest::Manifest* catalogue) const;
  Result<std::string> resolvePluginPluginsRoot(const manifest::Manifest* catalogue,
                                               const manifest::Component& component) const;

  //! Where the disk image package goes: remembered folders, those of the installed consoles,
  //! any under the root, else the folders to create inside the installed consoles.
  Result<std::vector<std::string>> developerDiskImageDirs(const manifest::Manifest* catalogue);
  //! Every existing DeveloperDiskImage folder of the installed consoles and under the root;
  //! fails with "请先设置安装目录" or when none is found.
  Result<std::vector<std::string>> ScanDeveloperDiskImageDirs(const manifest::Manifest* catalogue);
  //! Homes of the installed iOS consoles, in console table order; empty without a root.
  std::vector<std::string> iosConsoleHomes(const manifest::Manifest* catalogue);

 private:
  Result<InstallStepResult> installBranches(const std::string& id, InstallStepResult* failedReport);

  ServiceParts& parts_;
};

}  // namespace mv
