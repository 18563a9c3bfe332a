// The installed view's rows: read from the catalogue and the disk each time; there is no
// registry of installed products.
#include <algorithm>

#include "base/parallel_each.h"
#include "base/path_rules.h"
#include "core/catalog/component_rules.h"
#include "core/catalog/manifest.h"
#include "core/install/idea_home.h"
#include "core/install/install_root_paths.h"
#include "core/install/installed_version.h"
#include "core/install/plugin_extract.h"
#include "core/install/plugin_location.h"
#include "core/install/removal_guards.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"

namespace mv {

// A job's own folder comes first; without one the folder is computed from the catalogue and the
// root. The disk is not consulted, so the result may not exist yet. An empty string means the
// folder is unknown.
std::string DownloaderService::componentInstallDir(const std::string& id) {
  if (auto job = parts_->jobs.Find(id); job && !text::TrimSpace(job->TargetDir).empty()) return job->TargetDir;
  auto catalogue = parts_->CurrentCatalogue();
  // Two cases end here: the catalogue lookup failed, or it succeeded with a null pointer.
  if (!catalogue || !*catalogue) return "";
  const manifest::Component* c = (*catalogue)->ComponentByID(id);
  const std::string root = parts_->Root();
  if (!c || root.empty()) return "";
  // A blank target_dir lands in the root itself, and the root is then the product's folder.
  return componentrules::targetFolder(root, *c);
}

// Unlike componentInstallDir, this answers only with a folder that is on disk. Plugins take their
// own route, because their folder is found through the install stamp.
std::string DownloaderService::installedTargetDir(const manifest::Component* component,
                                                  const manifest::Manifest* catalogue) {
  if (!component) return "";
  if (componentrules::isIDEPlugin(*component)) return installedPluginTargetDir(component, catalogue);
  std::string dir = componentInstallDir(component->ID);
  return !dir.empty() && isExistingDir(dir) ? dir : "";
}

std::string DownloaderService::installedPluginTargetDir(const manifest::Component* component,
                                                        const manifest::Manifest* catalogue) {
  std::string stampDir = installation_->productTargetDir(component);
  if (stampDir.empty()) return "";
  installedversion::installedStamp stamp = installedversion::readInstalledStamp(stampDir, component->ID);
  // A stamp without a version counts as not installed. uninstallDevPlugin blanks the version
  // before it deletes, so a plugin whose removal was cut off is not found here.
  if (stamp.Version.empty()) return "";
  auto dir = pluginextract::installedPluginDir(parts_->Root(), catalogue, component->ID, stamp.InstallPath);
  if (dir && !dir->empty() && isExistingDir(*dir)) return *dir;
  return "";
}

// Applies guards that UninstallProduct also uses, without removing anything. For a plugin it
// covers only the known folder name and the stamp; the uninstall tests the recorded path further
// and may still refuse.
bool DownloaderService::canUninstallComponent(const manifest::Component* component) {
  if (!component) return false;
  if (!componentrules::isIDEPlugin(*component)) {
    std::string dir = installation_->productTargetDir(component);
    return !dir.empty() && pluginextract::assertSafeUninstallPath(parts_->Root(), dir).has_value();
  }
  if (pluginextract::pluginFolderName(text::TrimSpace(component->ID)).empty()) return false;
  std::string stampDir = installation_->productTargetDir(component);
  return !stampDir.empty() && !installedversion::readInstalledStamp(stampDir, component->ID).Version.empty();
}

// Works in three passes: rows are built in catalogue order, their programs are searched for in
// parallel, and the result is sorted. The sort has to come last, since it depends on the CanOpen
// that the search sets.
Result<std::vector<InstalledApp>> DownloaderService::ListLaunchableInstalled() {
  if (text::TrimSpace(parts_->Root()).empty()) return Fail::NoRoot("请先设置安装根目录");
  auto loaded = MV_TRY(parts_->CurrentCatalogue());
  if (!loaded) return Fail("产品清单未加载", ErrorCode::NotReady);
  // This reference points into the manifest that loaded keeps alive, so loaded must outlive the
  // loop.
  const manifest::Manifest& catalogue = *loaded;

  std::vector<InstalledApp> rows;
  for (const manifest::Component& c : catalogue.Components) {
    std::string dir = installedTargetDir(&c, &catalogue);
    if (dir.empty() || !isExistingDir(dir)) continue;
    InstalledApp row;
    row.ID = c.ID;
    row.Name = text::TrimSpace(c.Name);
    if (row.Name.empty()) row.Name = c.ID;
    row.Version = text::TrimSpace(c.Version);
    // Available means that the catalogue has a download address, not that the product is on disk.
    row.Available = !text::TrimSpace(c.URL).empty();
    row.Size = c.Size;
    row.TargetDir = dir;
    row.CanUninstall = canUninstallComponent(&c);
    if (componentrules::isIDEPlugin(c)) {
      // A plugin's stamp is read from productTargetDir under the plugin's ID, not from the plugin
      // folder in dir. Other products keep theirs in their own folder, read with an empty id.
      std::string stampDir = installation_->productTargetDir(&c);
      if (!stampDir.empty()) row.LocalVersion = installedversion::readInstalledStamp(stampDir, c.ID).Version;
    } else {
      row.LocalVersion = installedversion::readInstalledStamp(dir, "").Version;
    }
    // LocalVersion must be filled in by now, from either branch above.
    row.UpdateAvailable = installedversion::versionsDiffer(row.LocalVersion, row.Version);
    // Without a job for this component, the row keeps its default status, percent and message.
    if (auto job = parts_->jobs.Find(c.ID)) {
      row.Status = job->Status;
      row.Percent = job->Percent;
      row.Message = job->Message;
    }
    rows.push_back(std::move(row));
  }
  // The program searches walk each product's tree and make most of the list's time; they are
  // independent, so they share the cores.
  base::ParallelEach(rows.size(), [&](size_t i) {
    // Each call writes only its own row and the vector does not grow meanwhile, so the rows need
    // no lock. resolveComponentProgram runs on several threads at once here, so it must not change
    // shared state.
    InstalledApp& row = rows[i];
    // A failed search is no error for the list: the row stays, without a program to open.
    if (auto exe = resolveComponentProgram(row.ID, row.TargetDir); exe && !text::TrimSpace(*exe).empty()) {
      row.ExePath = *exe;
      row.CanOpen = true;
      row.OpenMode = "run";
    }
  });
  std::stable_sort(rows.begin(), rows.end(), [](const InstalledApp& a, const InstalledApp& b) {
    // Rows that can be opened come first whatever their name: "Zeta" with a program precedes
    // "Alpha" without one. Rows with equal names keep their catalogue order, as the sort is
    // stable.
    if (a.CanOpen != b.CanOpen) return a.CanOpen;
    return a.Name < b.Name;  // byte order, no locale
  });
  return rows;
}

}  // namespace mv
