/*
 * Works out where iOS consoles and their disk image folders lie, from the catalogue, a fixed
 * console table and the folders on disk. consoleFolder and knownDiskImageDirs compose expected
 * paths, which previewDeveloperDiskImagePaths combines for each table row. The home finders and
 * searchDeveloperDiskImageDirs inspect what exists. CandidateFolders gathers cleaned paths in the
 * order they come, using seen_ to keep repeats out of result_.
 */
#include "core/devimage/console_homes.h"

#include <algorithm>

#include "core/catalog/manifest.h"
#include "platform/files.h"

namespace mv::diskimagefolder {
using pathrules::Join;
using pathrules::PathStyle;

namespace {

// Marker sub-folders and programs of a console home, in the order they are tested.
constexpr std::string_view kMarkerFolders[][3] = {
    {"config"},
    {"relaydir"},
    {"relaydir", "config"},
    {"config", "DeveloperDiskImage"},
    {"relaydir", "config", "DeveloperDiskImage"},
};
constexpr std::string_view kMarkerFiles[] = {
    "iosconsole.exe", "IosConsole.exe", "offlineconsole.exe", "OfflineConsole.exe", "morvelant-ios.exe", "main.exe",
};

// Each row has three slots and the unused ones are empty views, which are skipped: {"relaydir",
// "config"} gives base/relaydir/config.
std::string joinAll(std::string_view base, const std::string_view (&parts)[3]) {
  std::string out(base);
  for (std::string_view p : parts)
    if (!p.empty()) out = Join(out, p);
  return out;
}

// Through the platform layer: UTF-8 names on every system, and a link (a junction too) is
// known as one.
bool existsAsNonFolder(const std::string& path) {
  // A failed query counts as not existing.
  auto kind = platform::KindOfPath(path);
  return kind && *kind != platform::PathKind::Missing && *kind != platform::PathKind::Folder;
}

// Entries of a folder sorted by name bytes; a folder that cannot be listed has none.
struct Entry {
  std::string name;
  bool isRealFolder;  // a folder, not a link to one
};
// The listed flag lets a caller tell a folder that cannot be read from an empty one;
// findIOSConsoleHome needs that, walk does not.
std::vector<Entry> sortedEntries(const std::string& folder, bool& listed) {
  std::vector<Entry> out;
  auto names = platform::ListFolder(folder);
  listed = names.has_value();
  if (!names) return out;
  for (std::string& name : *names) {
    // Must come before the name is moved into the entry. If the inspection fails, the entry stays
    // in the list but not as a folder.
    auto info = platform::InspectEntry(Join(folder, name), platform::LinkAtPath::Examine);
    const bool dir = info && info->kind == platform::PathKind::Folder;
    out.push_back({std::move(name), dir});
  }
  // A fixed order makes the first match in findIOSConsoleHome independent of how the system lists
  // entries.
  std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  return out;
}

void walk(const std::string& folder, int depth, int maxDepth, std::vector<std::string>& found) {
  bool listed = false;
  for (const Entry& e : sortedEntries(folder, listed)) {
    // Depth counts from 0 at the root. With maxDepth 2, a match at root/a/b is found and one at
    // root/a/b/c is not; with 0 nothing is. Skipping links also keeps a link to a parent from
    // causing endless recursion.
    if (!e.isRealFolder || depth + 1 > maxDepth) continue;
    std::string path = Join(folder, e.name);
    if (e.name == kDiskImageFolderName) {
      found.push_back(path);
      // A match is not searched for further matches inside it.
      continue;
    }
    walk(path, depth + 1, maxDepth, found);
  }
}

}  // namespace

std::string consoleFolder(const ConsoleRow& row, std::string_view root, const manifest::Manifest* catalogue,
                          PathStyle style) {
  // The default folder is used when there is no catalogue, no such component, a blank target_dir
  // or one that leads outside the root. Trimming only decides whether it is blank; the value is
  // joined as it stands.
  if (catalogue) {
    if (const manifest::Component* c = catalogue->ComponentByID(row.componentID);
        c && !text::TrimSpace(c->TargetDir).empty()) {
      std::string folder = Join(root, pathrules::ToStyleSeparators(c->TargetDir, style), style);
      // The catalogue may come from the network: a target_dir that leads out of the root
      // ("../..", an absolute path) must not decide where disk images are written.
      if (pathrules::IsStrictlyInside(folder, root, style)) return folder;
    }
  }
  return Join(root, row.defaultFolder, style);
}

bool isFolder(const std::string& path) {
  auto kind = platform::KindOfPath(path);
  return kind && *kind == platform::PathKind::Folder;
}

bool isIOSConsoleHome(const std::string& folder) {
  for (const auto& parts : kMarkerFolders)
    if (isFolder(joinAll(folder, parts))) return true;
  for (std::string_view name : kMarkerFiles)
    if (existsAsNonFolder(Join(folder, name))) return true;
  return false;
}

// Tests the folder itself, then its direct subfolders in name order, and goes no deeper. Without a
// match it returns the folder if it exists, and an empty string if it does not or cannot be
// listed.
std::string findIOSConsoleHome(const std::string& folder) {
  if (isIOSConsoleHome(folder)) return folder;
  bool listed = false;
  std::vector<Entry> entries = sortedEntries(folder, listed);
  if (!listed) return "";
  for (const Entry& e : entries) {
    if (!e.isRealFolder) continue;
    std::string sub = Join(folder, e.name);
    if (isIOSConsoleHome(sub)) return sub;
  }
  return isFolder(folder) ? folder : "";
}

// Falls back to the given path, so the caller gets a home even if the folder does not exist yet.
std::string consoleHome(const std::string& consoleFolder) {
  std::string home = findIOSConsoleHome(consoleFolder);
  return home.empty() ? consoleFolder : home;
}

std::string preferredCreateDeveloperDiskImageDir(const std::string& home) {
  // An existing relaydir decides the layout. Only the path is composed; nothing is created here.
  if (isFolder(Join(home, "relaydir"))) return Join({home, "relaydir", "config", kDiskImageFolderName});
  return Join({home, "config", kDiskImageFolderName});
}

std::vector<std::string> knownDiskImageDirs(std::string_view home, PathStyle style) {
  return {Join({home, "relaydir", "config", kDiskImageFolderName}, style),
          Join({home, "config", kDiskImageFolderName}, style)};
}

std::vector<std::string> searchDeveloperDiskImageDirs(const std::string& root, int maxDepth) {
  std::vector<std::string> found;
  // The root is the folder the caller names, so a link there is followed; below it none is.
  if (!isFolder(root)) return found;
  std::string cleanRoot = pathrules::Clean(root);
  // walk tests only entries below its start, so a root that is itself a disk image folder is
  // handled here and is the sole result.
  if (pathrules::Base(cleanRoot) == kDiskImageFolderName) {
    found.push_back(cleanRoot);
    return found;
  }
  walk(cleanRoot, 0, maxDepth, found);
  return found;
}

std::vector<std::string> previewDeveloperDiskImagePaths(std::string_view root, const manifest::Manifest* catalogue,
                                                        PathStyle style) {
  std::vector<std::string> out;
  // Each row adds two paths, the relaydir layout first, whether or not they exist.
  for (const ConsoleRow& row : kConsoleTable) {
    for (std::string& p : knownDiskImageDirs(consoleFolder(row, root, catalogue, style), style))
      out.push_back(std::move(p));
  }
  return out;
}

// Paths are compared in cleaned form, but entries already in the list keep their spelling; only
// the added one is stored cleaned.
std::vector<std::string> appendUniquePath(std::vector<std::string> list, std::string_view path, PathStyle style) {
  std::string cleaned = pathrules::Clean(path, style);
  for (const std::string& entry : list)
    if (pathrules::Clean(entry, style) == cleaned) return list;
  list.push_back(std::move(cleaned));
  return list;
}

void CandidateFolders::offer(std::string_view candidate) {
  std::string cleaned = pathrules::Clean(candidate);
  // A path that is not a folder is not marked as seen, so it can be offered again once it exists.
  if (seen_.contains(cleaned) || !isFolder(cleaned)) return;
  seen_.insert(cleaned);
  result_.push_back(std::move(cleaned));
}

void CandidateFolders::offerAll(const std::vector<std::string>& candidates) {
  for (const std::string& c : candidates) offer(c);
}

void CandidateFolders::propose(std::string_view candidate) {
  std::string cleaned = pathrules::Clean(candidate);
  // Unlike offer, this does not ask whether the folder exists. It shares seen_, so a later offer
  // of the same path adds nothing.
  if (!seen_.insert(cleaned).second) return;
  result_.push_back(std::move(cleaned));
}

}  // namespace mv::diskimagefolder
