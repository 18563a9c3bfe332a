// Upgrading a plain unpacked product with a content patch: the new tree is built beside the
// product folder from the installed files and the patch, then swapped in.
#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/archive/free_space.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/catalog/product_ids.h"
#include "core/install/installed_version.h"
#include "core/log/applog.h"
#include "core/patch/patch.h"
#include "core/service/installation/install_component.h"
#include "core/service/installation/carry_over.h"
#include "core/service/installation/installation.h"
#include "core/service/installation/patch_swap.h"
#include "core/service/parts/service_parts.h"
#include "core/service/parts/thread_fault.h"
#include "platform/files.h"

namespace mv {

namespace {

bool isPlainUnpacked(const manifest::Component& c) {
  const std::string& type = c.Install.Type;
  // The disk image goes to other folders; the signed IPA package also seeds the consoles'
  // caches from the package itself.
  return (type.empty() || type == "unzip") && !componentrules::isIDEPlugin(c) && c.ID != productid::kIosDiskImage &&
         c.ID != productid::kOfflineSignedIpa;
}

Result<void> applyAndSwap(ServiceParts& parts, const manifest::Component& component, const std::string& root,
                          const std::string& target, const std::string& patchFile, InstallStepResult& report) {
  const std::string& id = component.ID;
  MV_TRY(patchswap::Recover(root, target));
  const patch::PatchContents manifest = MV_TRY(patch::ReadPatchContents(patchFile));
  const std::string installed = installedversion::readInstalledStamp(target, "").Version;
  if (manifest.fromVersion != installed || manifest.toVersion != component.Version)
    return Fail(fmt::format("增量包的版本（{} → {}）与升级（{} → {}）不符", manifest.fromVersion, manifest.toVersion,
                            installed, component.Version));
  MV_TRY(patch::CheckInstalledTree(manifest, target));

  const std::string scratch = patchswap::ScratchFolder(target);
  const uint64_t treeBytes = manifest.NewTreeBytes();
  MV_TRY(archives::EnsureFreeSpace(pathrules::Dir(scratch),
                                   static_cast<int64_t>(std::min<uint64_t>(treeBytes, INT64_MAX / 2)) +
                                       archives::kDownloadMargin,
                                   "增量升级"));
  installcomponent::markInstalling(parts, id, "应用增量包");
  report.Steps.push_back("应用增量包到 " + scratch);
  // One row change per whole percent: each change is an event to every page.
  int shownPercent = -1;
  MV_TRY(patch::ApplyPatch(patchFile, target, scratch, [&parts, &id, &shownPercent](uint64_t done, uint64_t total) {
    const int percent = total ? static_cast<int>(100 * static_cast<double>(done) / static_cast<double>(total)) : 100;
    if (percent == shownPercent) return;
    shownPercent = percent;
    parts.jobs.Installing(id, "应用增量包",
                          total ? 100.0 * static_cast<double>(done) / static_cast<double>(total) : 100.0,
                          static_cast<int64_t>(done), static_cast<int64_t>(total));
  }));
  // What the folder holds beyond the old package goes along, by second names: the old tree
  // stays whole until the swap, so a kill at any point leaves it in one tree or both.
  auto carried = carryover::CarryOver(target, scratch, manifest, carryover::PackageFilesNamedBy(manifest));
  Result<void> synced = carried ? platform::SyncFileSystemOf(scratch) : Result<void>{};
  if (!carried || !synced) {
    (void)patchswap::Recover(root, target);
    return Fail(Error::Wrap("保留安装目录中的其他文件失败：", carried ? synced.error() : carried.error()));
  }
  if (carried->entries) report.Steps.push_back(fmt::format("保留了安装目录中的 {} 项其他文件", carried->entries));
  if (auto swapped = patchswap::SwapIn(root, target, component.Version); !swapped) {
    (void)patchswap::Recover(root, target);
    return Fail(Error::Wrap("替换安装目录失败：", swapped.error()));
  }
  report.Steps.push_back("已替换 " + target);
  return {};
}

}  // namespace

const manifest::Patch* Installation::PatchFor(const manifest::Component& component) const {
  if (component.Patches.empty() || !isPlainUnpacked(component)) return nullptr;
  const std::string target = productTargetDir(&component);
  if (target.empty()) return nullptr;
  const std::string installed = installedversion::readInstalledStamp(target, "").Version;
  if (installed.empty() || !installedversion::versionsDiffer(installed, component.Version)) return nullptr;
  for (const manifest::Patch& p : component.Patches) {
    if (p.From != installed) continue;
    // The patch's digest is all that ties the new tree to the catalogue: the tree is checked
    // against the patch's own manifest only. A patch no smaller than the package saves
    // nothing and is not what a maker produces.
    if (p.SHA256.empty()) {
      applog::Infof("patch {} for {} from {} not used: no sha256", p.URL, component.ID, p.From);
    } else if (p.Size <= 0 || component.Size <= 0 || p.Size >= component.Size) {
      applog::Infof("patch {} for {} from {} not used: size {} not below the package's {}", p.URL, component.ID,
                    p.From, p.Size, component.Size);
    } else {
      return &p;
    }
  }
  return nullptr;
}

void Installation::RecoverCutOffPatchSwaps() {
  const std::string root = parts_.Root();
  auto catalogue = parts_.CurrentCatalogue();
  if (root.empty() || !catalogue) return;
  for (const manifest::Component& c : (*catalogue)->Components) {
    if (!isPlainUnpacked(c)) continue;
    const std::string target = productTargetDir(&c);
    if (target.empty() || !pathrules::IsInside(target, root) || !patchswap::HasLeftovers(target)) continue;
    // A swap running now, here or in another process, holds the component or the root.
    auto claim = parts_.claims.Take(c.ID, ComponentWork::Installing, {target});
    if (!claim) continue;
    auto hold = parts_.rootLock.Take(root);
    if (!hold) return;
    if (auto recovered = patchswap::Recover(root, target); !recovered)
      applog::Errorf("patch swap recovery of {}: {}", target, recovered.error().Chain());
  }
}

Result<InstallStepResult> Installation::InstallPatchClaimed(const std::string& id, const std::string& patchFile) {
  std::shared_ptr<const manifest::Manifest> catalogue = MV_TRY(parts_.CurrentCatalogue());
  const manifest::Component* component = catalogue->ComponentByID(id);
  if (!component) return Fail::NotFound("未找到组件：" + id);
  const std::string root = parts_.Root();
  const std::string target = productTargetDir(component);
  if (target.empty() || !pathrules::IsInside(target, root)) return Fail::PathEscape("安装目标目录不在安装目录内，已拒绝");

  InstallStepResult report;
  report.ComponentID = id;
  report.TargetDir = target;
  Result<void> done;
  try {
    done = applyAndSwap(parts_, *component, root, target, patchFile, report);
  } catch (...) {
    // A throw below must not leave the run thread; the full package takes over.
    done = Fail("增量升级意外中止：" + threadfault::CurrentText());
    (void)patchswap::Recover(root, target);
  }
  if (!done) return Fail(done.error());
  report.OK = true;
  report.Message = "完成";
  applog::Infof("installed {} -> {} by patch", id, target);
  return report;
}

}  // namespace mv
