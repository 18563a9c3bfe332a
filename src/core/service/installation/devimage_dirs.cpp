// The service's DeveloperDiskImage folders: the scan and the dialog of the page, the folders
// remembered for this run, and the targets of the disk image installation.
#include <algorithm>

#include <fmt/format.h>

#include "base/path_rules.h"
#include "core/catalog/manifest.h"
#include "core/devimage/console_homes.h"
#include "core/devimage/disk_image_folder.h"
#include "core/install/install_root_paths.h"
#include "core/service/downloader_service.h"
#include "core/service/installation/installation.h"
#include "core/service/service_parts.h"

namespace mv {
namespace {

using diskimagefolder::CandidateFolders;
using diskimagefolder::ConsoleRow;
using diskimagefolder::kConsoleTable;

constexpr const char* kNoRootMessage = "请先设置安装目录";

// The consoles whose folder exists under root, in table order.
std::vector<std::string> installedConsoleFolders(const std::string& root, const manifest::Manifest* catalogue) {
  // Passes catalogue on as it is; it may be null when none could be loaded. Consoles without a
  // folder are dropped here, so the later searches start only from folders that exist.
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
    // For each console the known locations are offered ahead of what the walk finds.
    found.offerAll(diskimagefolder::knownDiskImageDirs(diskimagefolder::consoleHome(console)));
    found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(console, diskimagefolder::kConsoleSearchDepth));
  }
}

}  // namespace

// Searches in stages: remembered folders and the consoles' own first, then the whole root, then
// proposed locations. Each later stage runs only while nothing has been found, so a single
// remembered folder that is accepted already spares the walk of the root.
Result<std::vector<std::string>> Installation::DeveloperDiskImageDirs(const manifest::Manifest* catalogue) {
  const std::string root = parts_.Root();
  if (root.empty()) return Fail(kNoRootMessage, ErrorCode::NotReady);

  CandidateFolders found;
  found.offerAll(parts_.settings.DiskImageFolders());
  const std::vector<std::string> consoles = installedConsoleFolders(root, catalogue);
  offerConsoleFolders(found, consoles);
  if (found.empty()) found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(root, diskimagefolder::kRootSearchDepth));
  if (found.empty()) {
    // One proposal for each installed console. With no console installed there is nothing to
    // propose, and the NotFound answer below follows.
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

// Without an install root this gives an empty list, where the folder searches fail with NotReady.
std::vector<std::string> Installation::IosConsoleHomes(const manifest::Manifest* catalogue) {
  std::vector<std::string> homes;
  const std::string root = parts_.Root();
  if (root.empty()) return homes;
  for (const std::string& console : installedConsoleFolders(root, catalogue)) {
    std::string home = pathrules::Clean(diskimagefolder::consoleHome(console));
    // Consoles can share a home, so the cleaned paths are compared and the first is kept: homes A,
    // B, A give A, B, still in table order.
    if (std::find(homes.begin(), homes.end(), home) == homes.end()) homes.push_back(std::move(home));
  }
  return homes;
}

// Unlike DeveloperDiskImageDirs, this walks the root even when the consoles already gave results,
// and it uses neither remembered folders nor proposals.
Result<std::vector<std::string>> DownloaderService::LocateDeveloperDiskImageDirs() {
  const std::string root = parts_->Root();
  if (root.empty()) return Fail(kNoRootMessage, ErrorCode::NotReady);
  // Without any catalogue the default console folders apply.
  auto catalogue = parts_->CurrentCatalogue();
  // A plain pointer into the snapshot that catalogue holds, so catalogue has to stay in scope
  // until the searches are done.
  const manifest::Manifest* loaded = catalogue ? catalogue->get() : nullptr;

  CandidateFolders found;
  offerConsoleFolders(found, installedConsoleFolders(root, loaded));
  found.offerAll(diskimagefolder::searchDeveloperDiskImageDirs(root, diskimagefolder::kRootSearchDepth));
  if (found.empty()) return Fail("安装目录下未找到名为 DeveloperDiskImage 的文件夹", ErrorCode::NotFound);
  return found.take();
}

Result<std::string> DownloaderService::SelectDeveloperDiskImageDirectory() {
  if (!parts_->shell.app) return Fail("应用未就绪", ErrorCode::NotReady);
  std::string start = parts_->Root();
  // Only the dialog's starting folder falls back to the preferred root; the stored install root
  // isn't changed.
  if (start.empty()) start = preferredWindowsInstallRoot();
  platform::ChooseFolderOptions options;
  options.title = "选择 DeveloperDiskImage 文件夹";
  options.defaultDirectory = existingDirOrFallback(start);
  std::string selection = MV_TRY(parts_->shell.app->ChooseFolderDialog(options));
  // A cancelled dialog is a success with an empty string, and nothing is remembered.
  if (text::TrimSpace(selection).empty()) return std::string();

  // The folder stored and returned is the one diskImageFolderFor answers with, which need not be
  // the one picked. If it fails, MV_TRY returns before anything is remembered.
  std::string chosen = MV_TRY(diskimagefolder::diskImageFolderFor(pathrules::CleanedForm(selection)));
  parts_->settings.RememberDiskImageFolder(chosen);
  return chosen;
}

Result<void> DownloaderService::RememberDeveloperDiskImageDir(const std::string& path) {
  if (text::TrimSpace(path).empty()) return Fail("路径为空", ErrorCode::Invalid);
  std::string cleaned = pathrules::CleanedForm(path);
  // Checked ahead of the folder rule so that a missing path is reported as NotFound with the
  // cleaned path in the message.
  if (!diskimagefolder::isFolder(cleaned)) return Fail(fmt::format("目录不存在：{}", cleaned), ErrorCode::NotFound);
  // The dialog's rule: only a DeveloperDiskImage folder may become a place images go.
  std::string chosen = MV_TRY(diskimagefolder::diskImageFolderFor(cleaned));
  parts_->settings.RememberDiskImageFolder(chosen);
  return {};
}

}  // namespace mv
