#include "core/service/installation/patch_swap.h"

#include "base/path_rules.h"
#include "core/install/installed_version.h"
#include "core/install/removal_guards.h"
#include "core/log/applog.h"
#include "platform/files.h"

namespace mv::patchswap {

namespace {

struct Names {
  std::string parent, name, scratch, aside;
};

Names namesOf(const std::string& target) {
  const std::string cleaned = pathrules::CleanedForm(target);
  Names n{pathrules::Dir(cleaned), pathrules::Base(cleaned), "", ""};
  // Hidden and named after the product: two products never share them, and the listing
  // never takes them for a product.
  n.scratch = "." + n.name + ".mvpatch-new";
  n.aside = "." + n.name + ".mvpatch-old";
  return n;
}

bool isFolder(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind && *kind == platform::PathKind::Folder;
}

bool exists(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return !kind || *kind != platform::PathKind::Missing;
}

// One rename in the parent, made durable before the next step relies on it.
Result<void> renameDurably(const platform::FileHandle& parent, const std::string& from, const std::string& to) {
  MV_TRY(platform::RenameIn(parent, from, to));
  return platform::SyncFolder(parent);
}

}  // namespace

std::string ScratchFolder(const std::string& target) {
  const Names n = namesOf(target);
  return pathrules::Join(n.parent, n.scratch);
}

std::string AsideFolder(const std::string& target) {
  const Names n = namesOf(target);
  return pathrules::Join(n.parent, n.aside);
}

bool HasLeftovers(const std::string& target) {
  const Names n = namesOf(target);
  return exists(pathrules::Join(n.parent, n.scratch)) || exists(pathrules::Join(n.parent, n.aside));
}

Result<void> Recover(const std::string& root, const std::string& target) {
  const Names n = namesOf(target);
  const std::string scratch = pathrules::Join(n.parent, n.scratch);
  const std::string aside = pathrules::Join(n.parent, n.aside);
  const bool hasScratch = exists(scratch), hasAside = exists(aside);
  if (!hasScratch && !hasAside) return {};
  auto parent = MV_TRY(platform::OpenFolderLinkSafe(n.parent, platform::MissingFolders::Refuse));
  if (hasAside && !exists(target) && isFolder(aside)) {
    applog::Infof("patch swap recovery: {} back in place", aside);
    MV_TRY(renameDurably(parent, n.aside, n.name));
  } else if (hasAside) {
    applog::Infof("patch swap recovery: remove old tree {}", aside);
    MV_TRY(pluginextract::removeTreeInsideRoot(root, aside));
  }
  if (hasScratch) {
    applog::Infof("patch swap recovery: remove scratch tree {}", scratch);
    MV_TRY(pluginextract::removeTreeInsideRoot(root, scratch));
  }
  return {};
}

Result<void> SwapIn(const std::string& root, const std::string& target, const std::string& version) {
  const Names n = namesOf(target);
  auto parent = MV_TRY(platform::OpenFolderLinkSafe(n.parent, platform::MissingFolders::Refuse));
  // The old stamp lies inside the old tree and goes aside with it, and the new tree comes
  // without one: a kill at any step leaves the old tree under its own stamp (put back by the
  // recovery) or the new tree under none, never a stamp over the other version's files.
  MV_TRY(renameDurably(parent, n.name, n.aside));
  if (auto in = renameDurably(parent, n.scratch, n.name); !in) {
    if (auto back = renameDurably(parent, n.aside, n.name); !back)
      applog::Errorf("patch swap: put {} back: {}", n.aside, back.error().Chain());
    return Fail(in.error());
  }
  // The new tree is whole from here on: a failed removal leaves a hidden folder that the
  // next recovery removes, never a product with files of both versions.
  if (auto removed = pluginextract::removeTreeInsideRoot(root, pathrules::Join(n.parent, n.aside)); !removed)
    applog::Errorf("patch swap: remove old tree: {}", removed.error().Chain());
  return installedversion::writeInstalledStamp(target, "", version, "");
}

}  // namespace mv::patchswap
