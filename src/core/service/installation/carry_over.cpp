#include "core/service/installation/carry_over.h"

#include <map>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/install/installed_version.h"
#include "core/log/applog.h"
#include "core/patch/tree.h"
#include "platform/files.h"

namespace mv::carryover {

namespace {

// Deeper than any package lays out; a tree deeper still is not walked on the stack.
constexpr int kMaxDepth = 128;

std::string joinRelative(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

class Carrier {
 public:
  Carrier(const std::string& oldTree, const std::string& newTree, const patch::PatchContents& manifest,
          const std::set<std::string>& packageFiles)
      : oldTree_(oldTree), newTree_(newTree), packageFiles_(packageFiles) {
    for (const patch::PatchFileEntry& f : manifest.files) newFiles_.emplace(f.path, &f);
    stampName_ = pathrules::Base(installedversion::installedVersionPathFor("x", ""));
  }

  Result<Carried> Run() {
    MV_TRY(carryFolder("", "", 0));
    return carried_;
  }

 private:
  std::string oldPath(const std::string& rel) const { return rel.empty() ? oldTree_ : pathrules::Join(oldTree_, rel); }
  std::string newPath(const std::string& rel) const { return rel.empty() ? newTree_ : pathrules::Join(newTree_, rel); }

  platform::PathKind newKind(const std::string& rel) const {
    auto info = platform::InspectEntry(newPath(rel), platform::LinkAtPath::Examine);
    return info ? info->kind : platform::PathKind::Missing;
  }

  // Carries the entries of the old folder oldRel into the new folder newRel (the same path,
  // unless the folder itself is kept beside a file of the new version's).
  Result<void> carryFolder(const std::string& oldRel, const std::string& newRel, int depth) {
    if (depth > kMaxDepth) return Fail(fmt::format("目录层级过深，无法保留：{}", oldPath(oldRel)));
    const std::vector<std::string> names = MV_TRY(platform::ListFolder(oldPath(oldRel)));
    for (const std::string& name : names) {
      if (oldRel.empty() && name == stampName_) continue;  // the new version writes its own
      const std::string child = joinRelative(oldRel, name);
      const platform::EntryInfo info = MV_TRY(platform::InspectEntry(oldPath(child), platform::LinkAtPath::Examine));
      switch (info.kind) {
        case platform::PathKind::Folder:
          MV_TRY(carrySubfolder(oldRel, newRel, name, depth));
          break;
        case platform::PathKind::File:
          MV_TRY(carryFile(oldRel, newRel, name, info));
          break;
        case platform::PathKind::Missing:
          break;  // gone since the listing
        case platform::PathKind::Other:
          return Fail(fmt::format("安装目录中有链接或特殊文件，增量升级无法保留：{}", oldPath(child)));
      }
    }
    return {};
  }

  Result<void> carrySubfolder(const std::string& oldParent, const std::string& newParent, const std::string& name,
                              int depth) {
    const std::string oldRel = joinRelative(oldParent, name);
    std::string newRel = joinRelative(newParent, name);
    const platform::PathKind there = newKind(newRel);
    if (there == platform::PathKind::Folder) return carryFolder(oldRel, newRel, depth + 1);
    // The new version brings a file where the old tree has a folder: the folder goes beside it.
    const bool beside = there != platform::PathKind::Missing;
    if (beside) newRel = joinRelative(newParent, MV_TRY(freeKeepName(newParent, name)));
    // Made as something is carried into it (a folder of the old package's own files alone
    // stays behind), or here when it was empty.
    const int before = carried_.entries;
    MV_TRY(carryFolder(oldRel, newRel, depth + 1));
    if (carried_.entries == before) {
      if (!MV_TRY(platform::ListFolder(oldPath(oldRel))).empty()) return {};
      MV_TRY(platform::OpenFolderBeneath(newTree_, newRel, platform::MissingFolders::Create));
      carried_.entries++;
    }
    if (beside) {
      carried_.keptBeside++;
      applog::Infof("upgrade keeps folder {} beside the new version's file as {}", oldPath(oldRel), newPath(newRel));
    }
    return {};
  }

  Result<void> carryFile(const std::string& oldFolder, const std::string& newFolder, const std::string& name,
                         const platform::EntryInfo& info) {
    const std::string oldRel = joinRelative(oldFolder, name);
    // The old package's own files go with the old version, whether the new one has them or not.
    if (packageFiles_.contains(oldRel)) return {};
    std::string to = name;
    switch (newKind(joinRelative(newFolder, name))) {
      case platform::PathKind::Missing:
        break;
      case platform::PathKind::File:
        // An empty file holds nothing to keep.
        if (info.size == 0) return {};
        if (oldFolder == newFolder && MV_TRY(sameAsNew(oldRel, info))) return {};
        to = MV_TRY(freeKeepName(newFolder, name));
        break;
      default:
        to = MV_TRY(freeKeepName(newFolder, name));
        break;
    }
    auto from = MV_TRY(platform::OpenFolderBeneath(oldTree_, oldFolder, platform::MissingFolders::Refuse));
    auto into = MV_TRY(platform::OpenFolderBeneath(newTree_, newFolder, platform::MissingFolders::Create));
    MV_TRY(platform::LinkOrCopyIn(from, name, into, to));
    carried_.entries++;
    if (to != name) {
      carried_.keptBeside++;
      applog::Infof("upgrade keeps {} beside the new version's file as {}", oldPath(oldRel),
                    newPath(joinRelative(newFolder, to)));
    }
    return {};
  }

  Result<bool> sameAsNew(const std::string& rel, const platform::EntryInfo& info) const {
    auto entry = newFiles_.find(rel);
    if (entry == newFiles_.end()) return false;
    if (static_cast<uint64_t>(info.size) != entry->second->size) return false;
    auto file = MV_TRY(patch::OpenFileBeneath(oldTree_, rel));
    return MV_TRY(patch::HashFile(file)).sha256 == entry->second->sha256;
  }

  Result<std::string> freeKeepName(const std::string& folder, const std::string& name) const {
    for (int n = 1; n < 100; n++) {
      std::string candidate = name + kKeepSuffix + (n == 1 ? "" : fmt::format("-{}", n));
      if (newKind(joinRelative(folder, candidate)) == platform::PathKind::Missing) return candidate;
    }
    return Fail(fmt::format("无法为 {} 找到保留用的文件名", oldPath(joinRelative(folder, name))));
  }

  const std::string oldTree_, newTree_;
  const std::set<std::string>& packageFiles_;
  std::map<std::string, const patch::PatchFileEntry*> newFiles_;
  std::string stampName_;
  Carried carried_;
};

}  // namespace

std::set<std::string> PackageFilesNamedBy(const patch::PatchContents& manifest) {
  std::set<std::string> files(manifest.oldUnread.begin(), manifest.oldUnread.end());
  for (const auto& [path, sha256] : manifest.oldFiles) files.insert(path);
  return files;
}

Result<Carried> CarryOver(const std::string& oldTree, const std::string& newTree, const patch::PatchContents& manifest,
                          const std::set<std::string>& packageFiles) {
  return Carrier(oldTree, newTree, manifest, packageFiles).Run();
}

}  // namespace mv::carryover
