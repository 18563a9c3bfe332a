// The DeveloperDiskImage folders under the install root: the targets of the disk image
// installation, the page's scan, and the iOS consoles' homes.
#include <algorithm>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/devimage/disk_image_folder.h"
#include "core/install/install_root_paths.h"
#include "core/service/installation/installation.h"
#include "core/service/parts/service_parts.h"

namespace mv {
namespace {

using diskimagefolder::CandidateFolders;
using diskimagefolder::ConsoleRow;
using diskimagefolder::kConsoleTable;

// Finds the DeveloperDiskImage folders and the console homes under the install root, starting from
// the consoles whose folders exist. The install targets begin with the folders in the settings,
// add what the consoles offer, and fall back step by step while nothing is found. The page's scan
// leaves the settings out and walks the whole root as well. Both report NotFound instead of
// returning an empty list, while the list of homes may be empty.
constexpr const char* kNoRootMessage = "请先设置安装目录";

// The consoles whose folder exists under root, in table order.
std::vector<std::string> installedConsoleFolders(const std::string& root, const manifest::Manifest* catalogue) {
  std::vector<std::string> out;
  for (const ConsoleRow& row : kConsoleTable) {
    std::string folder = diskimagefolder::consoleFolder(row, root, catalogue);
    if (diskimagefolder::isFolder(folder)) out.push_back(std::move(folder));
  }
  return out;
}

// Both scans look at the known locations of each console home and walk each console folder.
void offerConsoleFolders(CandidateFolders& found, const std::vector<std::string>& consoles) {
  for (const std::string& console : consoles) {
    found.offerAll(diskimagefolder::knownDiskImageDirs(diskimagefolder::consoleHome(console)));
    found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(console, diskimagefolder::kConsoleSearchDepth));
  }
}

}  // namespace

// A successful list has at least one entry, and installDiskImage relies on that when it takes
// dirs.front(). A proposed folder need not exist yet, as that branch creates each folder before
// unpacking.
Result<std::vector<std::string>> Installation::developerDiskImageDirs(const manifest::Manifest* catalogue) {
  const std::string root = parts_.Root();
  if (root.empty()) return Fail::NoRoot(kNoRootMessage);

  CandidateFolders found;
  found.offerAll(parts_.settings.DiskImageFolders());
  const std::vector<std::string> consoles = installedConsoleFolders(root, catalogue);
  offerConsoleFolders(found, consoles);
  // The walk of the whole root is a fallback: one folder accepted from the settings or a console
  // is enough to skip it.
  if (found.empty()) found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(root, diskimagefolder::kRootSearchDepth));
  if (found.empty()) {
    // Without an installed console this loop adds nothing, and the call ends in NotFound below.
    for (const std::string& console : consoles)
      found.propose(diskimagefolder::preferredCreateDeveloperDiskImageDir(diskimagefolder::consoleHome(console)));
  }
  if (found.empty())
    return Fail(
        "未找到 DeveloperDiskImage。可点「查找」扫描安装目录，或「手动选择」该文件夹；也可先安装 iOS USB / "
        "脱机无线中控",
        ErrorCode::NotFound);
  return found.take();
}

// An unset root gives an empty list, not an error, since the caller seeds caches after the product
// is already installed.
std::vector<std::string> Installation::iosConsoleHomes(const manifest::Manifest* catalogue) {
  std::vector<std::string> homes;
  const std::string root = parts_.Root();
  if (root.empty()) return homes;
  for (const std::string& console : installedConsoleFolders(root, catalogue)) {
    // Paths are cleaned before comparing, so consoles sharing a home yield it once, at its first
    // place in table order.
    std::string home = pathrules::Clean(diskimagefolder::consoleHome(console));
    if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(std::move(home));
  }
  return homes;
}

Result<std::vector<std::string>> Installation::ScanDeveloperDiskImageDirs(const manifest::Manifest* catalogue) {
  const std::string root = parts_.Root();
  if (root.empty()) return Fail::NoRoot(kNoRootMessage);
  CandidateFolders found;
  offerConsoleFolders(found, installedConsoleFolders(root, catalogue));
  found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(root, diskimagefolder::kRootSearchDepth));
  if (found.empty()) return Fail("安装目录下未找到名为 DeveloperDiskImage 的文件夹", ErrorCode::NotFound);
  return found.take();
}

}  // namespace mv
